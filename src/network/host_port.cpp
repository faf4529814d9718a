/*
 * Splits "host:port" text into its parts and formats endpoints back into that form, with IPv6
 * hosts in brackets.
 */
#include "network/host_port.h"

#include <fmt/format.h>

namespace crvn::network {

util::Result<HostPort> SplitHostPort(std::string_view addr) {
  // The split is at the last colon. For "[::1]:8333", the port is "8333" and the host part "[::1]"
  // still holds colons, so its brackets are removed only after the split.
  const size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return util::Error::New(fmt::format("missing port in address {}", addr));
  std::string_view host = addr.substr(0, colon);
  const std::string_view port = addr.substr(colon + 1);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return util::Error::New(fmt::format("missing ']' in address {}", addr));
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    // A host without brackets that still holds a colon would be an IPv6 address whose port
    // boundary is unclear.
    return util::Error::New(fmt::format("address {}: too many colons", addr));
  }
  if (port.empty()) return util::Error::New(fmt::format("missing port in address {}", addr));
  return HostPort{std::string(host), std::string(port)};
}

std::string EndpointText(const boost::asio::ip::tcp::endpoint& ep) {
  const auto host = ep.address();
  if (host.is_v6()) return fmt::format("[{}]:{}", host.to_string(), ep.port());
  return fmt::format("{}:{}", host.to_string(), ep.port());
}

}  // namespace crvn::network

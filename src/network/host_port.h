#pragma once
// "host:port" texts as the node's options and peers use them.

#include <boost/asio/ip/tcp.hpp>

#include <string>
#include <string_view>

#include "util/result.h"

namespace crvn::network {

struct HostPort {
  std::string Host;  // without brackets; empty means every local address
  std::string Port;
};

// Splits "host:port", "[v6host]:port" or ":port". Fails with "missing port in
// address %s" or "address %s: too many colons" (an IPv6 host needs brackets).
util::Result<HostPort> SplitHostPort(std::string_view addr);

// "host:port" of an endpoint, the host of an IPv6 endpoint in brackets; never fails.
std::string EndpointText(const boost::asio::ip::tcp::endpoint& ep);

}  // namespace crvn::network

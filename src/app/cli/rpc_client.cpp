/*
 * Sends one blocking HTTP/1.1 POST to the node over a new TCP connection and returns the body of a
 * 200 response. Resolving, connecting, writing and reading share one error code, so a failure in
 * any of them ends the call.
 */
#include "app/cli/rpc_client.h"

#include <fmt/format.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "network/host_port.h"
#include "util/quote.h"

namespace crvn::cli {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using util::Error;

util::Result<std::string> PostRPC(const std::string& addr, const std::string& body) {
  auto hp = network::SplitHostPort(addr);
  if (!hp) return util::Wrap(hp.error(), fmt::format("invalid address {}", util::QuoteText(addr)));
  asio::io_context io;
  beast::error_code ec;
  tcp::resolver resolver(io);
  // An address with an empty host is sent to 127.0.0.1.
  auto endpoints = resolver.resolve(hp->Host.empty() ? "127.0.0.1" : hp->Host, hp->Port, ec);
  tcp::socket socket(io);
  if (!ec) asio::connect(socket, endpoints, ec);
  if (ec) {
    return Error::New(fmt::format("cannot connect to the node at {}: {} (is corvaned running?)", addr,
                                  ec.message()));
  }
  http::request<http::string_body> req{http::verb::post, "/", 11};
  req.set(http::field::host, addr);
  req.set(http::field::content_type, "application/json");
  req.body() = body;
  req.prepare_payload();
  http::write(socket, req, ec);
  beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  // Lifts Beast's default body limit, so a large answer is read whole.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  if (!ec) http::read(socket, buf, parser, ec);
  if (ec) return Error::New(fmt::format("RPC call failed: {}", ec.message()));
  auto& res = parser.get();
  // Any other status fails with the body in the message, e.g. "HTTP status 404: " followed by the
  // body.
  if (res.result_int() != 200) {
    return Error::New(fmt::format("HTTP status {}: {}", res.result_int(), res.body()));
  }
  return std::move(res.body());
}

}  // namespace crvn::cli

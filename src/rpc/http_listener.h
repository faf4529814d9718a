#pragma once
// The HTTP side of the RPC server over Boost.Beast: one listener, each
// connection served on its own strand, every request answered by
// Server::handleRequest. Internal to the rpc library.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace crvn::rpc {

class Server;
class httpSession;

class httpListener : public std::enable_shared_from_this<httpListener> {
 public:
  httpListener(boost::asio::io_context& io, Server& srv);

  // Binds host:port and accepts on the io_context; a failure is logged as
  // "[rpc] server error: %v" and serving ends. Returns at once.
  void Serve(std::string host, std::string port);

  // Closes the listener and every open connection; safe to call again.
  void Close();

  // The bound port; 0 before the bind and after a failed one.
  uint16_t Port() const { return port_.load(); }

 private:
  void bindAndListen(const std::string& host, const std::string& port);
  void accept();

  boost::asio::io_context& io_;
  Server& srv_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> closed_{false};
  std::atomic<uint16_t> port_{0};
  std::mutex mu_;  // guards sessions_
  std::vector<std::weak_ptr<httpSession>> sessions_;
};

}  // namespace crvn::rpc

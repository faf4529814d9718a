#include "rpc/http_listener.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <limits>
#include <optional>

#include "rpc/server.h"
#include "util/log.h"

namespace crvn::rpc {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using sessionStrand = asio::strand<asio::io_context::executor_type>;
// The socket bound to its session's strand by type: no type-erased executor on
// every operation.
using sessionSocket = tcp::socket::rebind_executor<sessionStrand>::other;

// One connection: read a request (header up to 1 MiB, body cut at 4 MiB),
// answer it, and go on with the next one while the connection is kept alive.
class httpSession : public std::enable_shared_from_this<httpSession> {
 public:
  httpSession(sessionSocket socket, Server& srv) : socket_(std::move(socket)), srv_(srv) {}

  // Starts reading on the session's own strand, where Close also runs.
  void Start() { asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->readHeader(); }); }

  // Closes the socket on the session's own strand; pending work ends.
  void Close() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
      self->socket_.close(ignored);
    });
  }

 private:
  static constexpr size_t kChunk = 64 * 1024;

  void readHeader() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    // The body is cut by readBody itself, so the parser sets no limit of its own.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    body_.clear();
    http::async_read_header(socket_, buf_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (ec == http::error::header_limit) return self->refuseHeader();
                              if (ec) return self->close();
                              self->readBody();
                            });
  }

  // A header over the limit gets 431 and the connection ends: nothing after it
  // can be told apart from the header.
  void refuseHeader() {
    setResponse({static_cast<unsigned>(http::status::request_header_fields_too_large),
                 "text/plain; charset=utf-8", false, "431 Request Header Fields Too Large"},
                 11, false);
    http::async_write(socket_, res_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->lingerAndClose();
    });
  }

  // Ends the sending side and reads what the client still sends (at most
  // kMaxBodyBytes) before closing. Closing with unread bytes would reset the
  // connection, and the client could lose the answer it has not read yet.
  void lingerAndClose() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    body_.resize(kChunk);
    drain(0);
  }

  void drain(size_t drained) {
    if (drained >= kMaxBodyBytes) return close();
    socket_.async_read_some(asio::buffer(body_), [self = shared_from_this(), drained](beast::error_code ec,
                                                                                     size_t n) {
      if (ec) return self->close();
      self->drain(drained + n);
    });
  }

  void readBody() {
    if (parser_->is_done()) return answer(false, false);
    if (body_.size() >= kMaxBodyBytes) return answer(false, true);
    const size_t old = body_.size();
    size_t chunk = std::min(kChunk, kMaxBodyBytes - old);
    // With a declared length, room for just the rest: growing the buffer zeroes
    // it, and a whole chunk per small request would cost more than the request.
    if (auto declared = parser_->content_length(); declared && *declared > old) {
      chunk = static_cast<size_t>(std::min<std::uint64_t>(chunk, *declared - old));
    }
    body_.resize(old + chunk);
    auto& b = parser_->get().body();
    b.data = body_.data() + old;
    b.size = chunk;
    http::async_read(socket_, buf_, *parser_,
                     [self = shared_from_this(), old, chunk](beast::error_code ec, size_t) {
                       auto& body = self->parser_->get().body();
                       self->body_.resize(old + chunk - body.size);
                       if (ec == http::error::need_buffer) ec = {};
                       if (ec) return self->answer(true, true);
                       self->readBody();
                     });
  }

  // Hands the request to the server and writes its answer. A cut or failed
  // body leaves unread bytes behind, so the connection closes afterwards.
  void answer(bool readFailed, bool cut) {
    const auto& req = parser_->get();
    HttpCall call{std::string_view(req.method_string().data(), req.method_string().size()), body_,
                  readFailed};
    setResponse(srv_.handleRequest(call), req.version(), req.keep_alive() && !cut);
    http::async_write(socket_, res_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec || !self->res_.keep_alive()) return self->close();
      self->readHeader();
    });
  }

  // Makes a the response to write next.
  void setResponse(HttpAnswer a, unsigned version, bool keepAlive) {
    res_ = {};
    res_.version(version);
    res_.result(a.Status);
    res_.set(http::field::content_type, a.ContentType);
    if (a.NoSniff) res_.set("X-Content-Type-Options", "nosniff");
    res_.keep_alive(keepAlive);
    res_.body() = std::move(a.Body);
    res_.prepare_payload();
  }

  void close() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  sessionSocket socket_;
  Server& srv_;
  beast::flat_buffer buf_;
  std::optional<http::request_parser<http::buffer_body>> parser_;
  std::string body_;
  http::response<http::string_body> res_;
};

httpListener::httpListener(asio::io_context& io, Server& srv)
    : io_(io), srv_(srv), strand_(asio::make_strand(io)), acceptor_(strand_) {}

void httpListener::Serve(std::string host, std::string port) {
  asio::post(strand_, [self = shared_from_this(), host = std::move(host), port = std::move(port)] {
    if (self->closed_) return;
    self->bindAndListen(host, port);
  });
}

void httpListener::bindAndListen(const std::string& host, const std::string& port) {
  beast::error_code ec;
  tcp::resolver resolver(io_);
  auto results = resolver.resolve(host, port, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || results.empty()) {
    util::Log("[rpc] server error: listen tcp {}:{}: {}", host, port, ec ? ec.message() : "no address");
    return;
  }
  const tcp::endpoint ep = results.begin()->endpoint();
  acceptor_.open(ep.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(ep, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    util::Log("[rpc] server error: listen tcp {}:{}: {}", host, port, ec.message());
    beast::error_code ignored;
    acceptor_.close(ignored);
    return;
  }
  port_ = acceptor_.local_endpoint(ec).port();
  accept();
}

void httpListener::accept() {
  acceptor_.async_accept(asio::make_strand(io_), [self = shared_from_this()](beast::error_code ec,
                                                                             sessionSocket socket) {
    if (self->closed_) return;
    if (ec) {
      // A failed accept (too many open files, a reset connection) ends only
      // that attempt; the listener tries again after a short pause.
      if (ec == asio::error::operation_aborted) return;
      util::Log("[rpc] accept error: {}", ec.message());
      auto timer = std::make_shared<asio::steady_timer>(self->strand_, std::chrono::milliseconds(100));
      return timer->async_wait([self, timer](beast::error_code) {
        if (!self->closed_) self->accept();
      });
    }
    auto session = std::make_shared<httpSession>(std::move(socket), self->srv_);
    {
      // Close sets closed_ before it takes this lock: a connection accepted while
      // it runs is either in the list it closes or refused here.
      std::lock_guard lock(self->mu_);
      if (self->closed_) return;
      std::erase_if(self->sessions_, [](const auto& w) { return w.expired(); });
      self->sessions_.push_back(session);
    }
    session->Start();
    self->accept();
  });
}

void httpListener::Close() {
  if (closed_.exchange(true)) return;
  asio::post(strand_, [self = shared_from_this()] {
    beast::error_code ignored;
    self->acceptor_.close(ignored);
  });
  std::lock_guard lock(mu_);
  for (auto& w : sessions_) {
    if (auto s = w.lock()) s->Close();
  }
  sessions_.clear();
}

}  // namespace crvn::rpc

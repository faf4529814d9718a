// The server over real loopback connections: routing of every path, keep-alive,
// the body cut at 4 MiB, a bind failure, and Stop closing open connections.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <thread>

#include "rpc_fixture.h"

namespace crvn::rpc {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Starts the server on a free loopback port, runs io_ on its own thread, and waits up to 10
// seconds for ListenPort to be set.
class HttpTest : public testutil::RpcTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(srv_->Start("127.0.0.1:0"));
    io_thread_ = std::thread([this] { io_.run(); });
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         srv_->ListenPort() == 0 && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(srv_->ListenPort(), 0);
  }
  // Stop the server, release the work guard so io_.run can return, stop io_, then join its thread.
  void TearDown() override {
    srv_->Stop();
    work_.reset();
    io_.stop();
    if (io_thread_.joinable()) io_thread_.join();
  }

  tcp::socket Connect() {
    tcp::socket s(client_io_);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv_->ListenPort()));
    return s;
  }

  // Sends one request and reads one response; the error of either step.
  // With chunked, the body goes without a declared length.
  beast::error_code Exchange(tcp::socket& s, http::verb verb, const std::string& target, std::string body,
                             http::response<http::string_body>& res, bool chunked = false) {
    // Version 11 is HTTP/1.1, which keeps the connection alive for later exchanges.
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.body() = std::move(body);
    req.prepare_payload();
    // prepare_payload sets Content-Length; switching to chunked afterwards sends the body with no
    // declared length.
    if (chunked) req.chunked(true);
    beast::error_code ec;
    http::write(s, req, ec);
    if (ec) return ec;
    beast::flat_buffer buf;
    http::response_parser<http::string_body> parser;
    // The limit is raised so that client-side limits never affect large responses.
    parser.body_limit(64 * 1024 * 1024);
    http::read(s, buf, parser, ec);
    res = parser.release();
    return ec;
  }

  // Keeps io_.run from returning while the server has no pending work.
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::thread io_thread_;
  // A separate context for the blocking client sockets; it is never run.
  asio::io_context client_io_;
};

// A GET gets a 405 in plain text with nosniff. POST requests to any path reach the same handler,
// all on one connection.
TEST_F(HttpTest, EveryPathOnOneKeptAliveConnection) {
  tcp::socket s = Connect();
  http::response<http::string_body> res;
  ASSERT_FALSE(Exchange(s, http::verb::get, "/", "", res));
  EXPECT_EQ(res.result_int(), 405u);
  EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
  EXPECT_EQ(res["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(res.body(), "method not allowed\n");
  for (const char* path : {"/", "/a/b"}) {
    ASSERT_FALSE(Exchange(s, http::verb::post, path, R"({"id":2,"method":"getmempoolinfo"})", res));
    EXPECT_EQ(res.result_int(), 200u);
    EXPECT_EQ(res[http::field::content_type], "application/json");
    EXPECT_EQ(res.body(), "{\"id\":2,\"result\":{\"bytes\":0,\"size\":0,\"usage\":0},\"error\":null}\n");
  }
}

// fits is kMaxBodyBytes long: the head, kMaxBodyBytes - head.size() - 1 blanks and "}". cut is one
// byte longer, so the brace falls beyond the limit, the JSON is unclosed, and the server closes
// the connection.
TEST_F(HttpTest, BodyIsCutAtFourMebibytes) {
  // A valid request padded with blanks: within the limit it is answered, one
  // byte beyond the cut leaves an unclosed object.
  const std::string head = R"({"id":1,"method":"getmempoolinfo")";
  std::string fits = head + std::string(kMaxBodyBytes - head.size() - 1, ' ') + "}";
  std::string cut = head + std::string(kMaxBodyBytes - head.size(), ' ') + "}";
  tcp::socket s = Connect();
  http::response<http::string_body> res;
  ASSERT_FALSE(Exchange(s, http::verb::post, "/", fits, res));
  EXPECT_TRUE(res.body().find("\"error\":null") != std::string::npos) << res.body();
  ASSERT_FALSE(Exchange(s, http::verb::post, "/", cut, res));
  EXPECT_TRUE(res.body().find("failed to parse JSON") != std::string::npos) << res.body();
  EXPECT_FALSE(res.keep_alive());
}

// Bodies are read whole whether their length is declared or not, across the
// reader's 64 KiB steps.
TEST_F(HttpTest, BodiesWithAndWithoutADeclaredLengthAreReadWhole) {
  const std::string head = R"({"id":3,"method":"getmempoolinfo")";
  tcp::socket s = Connect();
  // 100,000 blank bytes is more than one 64 KiB read step.
  for (size_t padding : {size_t{0}, size_t{100'000}}) {
    for (bool chunked : {false, true}) {
      SCOPED_TRACE(testing::Message() << "padding " << padding << (chunked ? ", chunked" : ", declared"));
      http::response<http::string_body> res;
      ASSERT_FALSE(Exchange(s, http::verb::post, "/", head + std::string(padding, ' ') + "}", res, chunked));
      EXPECT_EQ(res.body(), "{\"id\":3,\"result\":{\"bytes\":0,\"size\":0,\"usage\":0},\"error\":null}\n");
    }
  }
}

// The loop adds 60,000-byte headers while i * 60,000 <= kMaxHeaderBytes, so their total passes the
// limit. The server must answer 431 and close only this connection.
TEST_F(HttpTest, OversizedHeaderGets431AndOtherConnectionsAreServed) {
  tcp::socket s = Connect();
  http::request<http::string_body> req{http::verb::post, "/", 11};
  for (int i = 0; i * 60'000 <= static_cast<int>(kMaxHeaderBytes); ++i) {
    req.insert("X-Big-" + std::to_string(i), std::string(60'000, 'a'));
  }
  req.body() = "{}";
  req.prepare_payload();
  beast::error_code ec;
  http::write(s, req, ec);
  ASSERT_FALSE(ec) << ec.message();
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(s, buf, res, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(res.result(), http::status::request_header_fields_too_large);
  EXPECT_FALSE(res.keep_alive());
  // The server ends the connection after its answer.
  http::read(s, buf, res, ec);
  // After the 431 the server closes the connection, so the next read sees end_of_stream.
  EXPECT_EQ(ec, http::error::end_of_stream) << ec.message();
  // Other connections are served as before.
  tcp::socket other = Connect();
  ASSERT_FALSE(Exchange(other, http::verb::post, "/", R"({"method":"getpeerinfo"})", res));
  EXPECT_EQ(res.body(), "{\"id\":null,\"result\":[],\"error\":null}\n");
}

// A second server on the taken port still returns no error from Start, and the failure appears
// only in the log. Stderr is captured in 20 ms slices until the message appears or 10 seconds
// pass.
TEST_F(HttpTest, TakenPortIsLoggedAndStopClosesConnections) {
  auto second = Server::NewServer(io_, harness_.Chain(), *pool_, nullptr, nullptr, harness_.Params());
  testing::internal::CaptureStderr();
  ASSERT_FALSE(second->Start("127.0.0.1:" + std::to_string(srv_->ListenPort())));
  std::string log;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       log.find("[rpc] server error: ") == std::string::npos && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log += testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
  }
  log += testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[rpc] server error: "), std::string::npos) << log;
  second->Stop();

  tcp::socket s = Connect();
  http::response<http::string_body> res;
  ASSERT_FALSE(Exchange(s, http::verb::post, "/", R"({"method":"getpeerinfo"})", res));
  srv_->Stop();
  // The open connection is closed by Stop: the next exchange fails.
  beast::error_code ec;
  // The close can take a moment to reach the client, so the exchange is retried until it fails or
  // 10 seconds pass.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !ec && std::chrono::steady_clock::now() < end;) {
    ec = Exchange(s, http::verb::post, "/", R"({"method":"getpeerinfo"})", res);
  }
  EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace crvn::rpc

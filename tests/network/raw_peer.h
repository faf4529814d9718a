#pragma once
// Test kit for talking to a node over loopback: RawPeer plays the other node with
// a blocking socket, framing and reading messages with the network's own encoder
// and decoder, every read bounded by a deadline; LoopbackNode is the node under
// test (chain, pool and peer server on a free port, served by two io threads);
// LogCapture collects what the node logs meanwhile.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chain_fixture.h"
#include "network/byte_source.h"
#include "network/commands.h"
#include "network/frame.h"
#include "network/ping_msg.h"
#include "network/server.h"

namespace crvn::network::testutil {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using asio::ip::tcp;

// Every wait in these tests ends after this long at the latest.
inline constexpr auto kWait = 5s;

// Polls cond until it holds or kWait passes; the last answer counts.
template <typename Cond>
bool eventually(Cond cond) {
  for (auto end = std::chrono::steady_clock::now() + kWait; std::chrono::steady_clock::now() < end;) {
    if (cond()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return cond();
}

// "host:port" of an endpoint, as the node names its peers.
inline std::string endpointText(const tcp::endpoint& ep) {
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

// A read that found no complete frame before its deadline.
inline const util::Error errReadDeadline = util::Error::New("read deadline passed");

// A blocking socket as a byte source that gives up at a fixed moment.
class DeadlineSource final : public ByteSource {
 public:
  DeadlineSource(tcp::socket& s, std::chrono::steady_clock::time_point deadline)
      : s_(s), deadline_(deadline) {}

  util::Error ReadExactly(std::span<uint8_t> dst) override {
    size_t got = 0;
    while (got < dst.size()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return errReadDeadline;
      pollfd pfd{s_.native_handle(), POLLIN, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return errReadDeadline;
      boost::system::error_code ec;
      const size_t n = s_.read_some(asio::buffer(dst.data() + got, dst.size() - got), ec);
      if (ec == asio::error::eof) return got == 0 ? errEOF : errUnexpectedEOF;
      if (ec) return util::Error::New(ec.message());
      got += n;
    }
    return {};
  }

 private:
  tcp::socket& s_;
  const std::chrono::steady_clock::time_point deadline_;
};

class RawPeer {
 public:
  // Connects to 127.0.0.1:port. A positive receiveBuffer shrinks this side's
  // receive buffer first, so the node's writes stall soon after this side stops
  // reading.
  RawPeer(asio::io_context& ioc, uint16_t port, const NetMagic& magic, int receiveBuffer = 0)
      : socket_(ioc), magic_(magic) {
    socket_.open(tcp::v4());
    if (receiveBuffer > 0) socket_.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    addr_ = endpointText(socket_.local_endpoint());
  }

  // Takes over a socket that is already connected (to a node that dialled us).
  RawPeer(tcp::socket connected, const NetMagic& magic)
      : socket_(std::move(connected)), magic_(magic), addr_(endpointText(socket_.local_endpoint())) {}

  // How the node names this peer: "127.0.0.1:<our port>".
  const std::string& Addr() const { return addr_; }

  // Writes bytes as they are; a failed write (the node hung up) is ignored.
  void SendRaw(ByteSpan bytes) {
    boost::system::error_code ignored;
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ignored);
  }

  void Send(std::string_view command, ByteSpan payload = {}) {
    SendRaw(EncodeMessage(magic_, command, payload));
  }

  // The next frame; errReadDeadline when none is complete within timeout, errEOF
  // when the node closed the connection.
  util::Result<NetMessage> Read(std::chrono::milliseconds timeout = kWait) {
    DeadlineSource source(socket_, std::chrono::steady_clock::now() + timeout);
    return DecodeMessage(source, magic_);
  }

  // Sends a ping and returns every message that arrives before its pong. The node
  // handles one peer's messages in order and queues its replies in order, so these
  // are the node's answers to everything this peer sent before. A read failure
  // (time-out, closed connection) is returned instead.
  util::Result<std::vector<NetMessage>> Barrier() {
    const Bytes nonce = PingMsg{0xB4'0000'0000ull + ++barriers_}.Encode();
    Send(kCmdPing, nonce);
    std::vector<NetMessage> before;
    for (;;) {
      auto msg = Read();
      if (!msg) return msg.error();
      if (msg->Command == kCmdPong && msg->Payload == nonce) return before;
      before.push_back(std::move(*msg));
    }
  }

  // True when the node closes the connection within kWait; frames that arrive
  // first are discarded.
  bool WaitClosed() {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      DeadlineSource source(socket_, deadline);
      auto msg = DecodeMessage(source, magic_);
      if (!msg) return !util::Is(msg.error(), errReadDeadline);
    }
  }

  tcp::socket& Socket() { return socket_; }

 private:
  tcp::socket socket_;
  NetMagic magic_;
  std::string addr_;
  uint64_t barriers_ = 0;
};

// The commands of messages, in order, for readable failures.
inline std::vector<std::string> commandsOf(const std::vector<NetMessage>& msgs) {
  std::vector<std::string> out;
  for (const auto& m : msgs) out.push_back(m.Command);
  return out;
}

// Captures standard error (the log) from construction until Text is first called.
class LogCapture {
 public:
  LogCapture() { testing::internal::CaptureStderr(); }
  ~LogCapture() { (void)Text(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::string& Text() {
    if (!text_) text_ = testing::internal::GetCapturedStderr();
    return *text_;
  }

 private:
  std::optional<std::string> text_;
};

// How often needle occurs in haystack.
inline size_t countOf(std::string_view haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// The node under test: a chain on testnet parameters, an unbounded pool and a
// peer server listening on a free loopback port. Two io threads serve it; they
// stop before the server is destroyed.
class LoopbackNode : public testing::Test {
 protected:
  LoopbackNode()
      : harness_(chain::TestNetParams(), dir_.Path()),
        pool_(mempool::TxPool::NewTxPool(0)),
        server_(std::make_unique<PeerServer>(ioc_, harness_.Chain(), *pool_, harness_.Params())) {}

  void SetUp() override {
    ASSERT_FALSE(server_->Start("127.0.0.1:0"));
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }

  void TearDown() override {
    server_->Stop();
    work_.reset();
    ioc_.stop();
    threads_.clear();
  }

  NetMagic Magic() { return harness_.Params().MagicBytes(); }

  // A raw peer connected to the node and already in its peer set.
  std::unique_ptr<RawPeer> Connect(int receiveBuffer = 0) {
    auto peer = std::make_unique<RawPeer>(clientIoc_, server_->ListenPort(), Magic(), receiveBuffer);
    EXPECT_TRUE(eventually([&] {
      for (const auto& info : server_->GetPeerInfo()) {
        if (info.Addr == peer->Addr()) return true;
      }
      return false;
    }));
    return peer;
  }

  // The node's hash at a height of its chain.
  Hash32 HashAt(uint64_t height) { return *harness_.Chain().GetBlockHashAtHeight(height); }

  chain::testutil::TempDir dir_;
  chain::testutil::ChainHarness harness_;
  std::unique_ptr<mempool::TxPool> pool_;
  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{ioc_.get_executor()};
  std::unique_ptr<PeerServer> server_;
  asio::io_context clientIoc_;  // never run: raw peers only use blocking calls
  std::vector<std::jthread> threads_;
};

}  // namespace crvn::network::testutil

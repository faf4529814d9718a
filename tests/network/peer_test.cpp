// One connection on its own (reader into the queue, bounded send queue, final
// Disconnect), and the peer server's handling of bad frames, the inbound limit
// and Stop, all over loopback sockets.
#include <gtest/gtest.h>

#include "network/ping_msg.h"
#include "raw_peer.h"
#include "util/hex.h"

namespace crvn::network {
namespace {

using testutil::countOf;
using testutil::eventually;
using testutil::LogCapture;
using testutil::RawPeer;
using testutil::tcp;
namespace asio = boost::asio;

// A Peer over an accepted loopback connection, its far end a RawPeer, its reader
// feeding a queue the test reads.
class PeerTest : public testing::Test {
 protected:
  void SetUp() override {
    acceptor_.open(tcp::v4());
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }

  void TearDown() override {
    if (peer_) peer_->Disconnect();
    queue_.Close();
    work_.reset();
    ioc_.stop();
    threads_.clear();
  }

  // Connects the far end (with a small receive buffer when asked) and starts the peer.
  void Open(int receiveBuffer = 0) {
    far_ = std::make_unique<RawPeer>(clientIoc_, acceptor_.local_endpoint().port(), magic_, receiveBuffer);
    tcp::socket accepted(ioc_);
    acceptor_.accept(accepted);
    peer_ = Peer::NewPeer(std::move(accepted), params_, true);
    peer_->Start(queue_, [this] { ++readerEnds_; });
  }

  const chain::ChainParams& params_ = chain::TestNetParams();
  const NetMagic magic_ = params_.MagicBytes();
  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{ioc_.get_executor()};
  asio::io_context clientIoc_;
  tcp::acceptor acceptor_{clientIoc_};
  MessageQueue queue_{256};
  std::atomic<int> readerEnds_{0};
  std::unique_ptr<RawPeer> far_;
  std::shared_ptr<Peer> peer_;
  std::vector<std::jthread> threads_;
};

TEST_F(PeerTest, ReceivedFramesReachTheQueueInOrderTaggedWithTheirPeer) {
  Open();
  EXPECT_EQ(peer_->Addr(), far_->Addr());
  const std::vector<std::pair<std::string, Bytes>> sent = {{"ping", Bytes(8, 1)}, {"xyz", {}}, {"inv", Bytes{0}}};
  for (const auto& [command, payload] : sent) far_->Send(command, payload);
  ASSERT_TRUE(eventually([&] { return queue_.Size() == sent.size(); }));
  for (const auto& [command, payload] : sent) {
    auto got = queue_.Pop();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Peer, peer_);
    EXPECT_EQ(got->Message->Command, command);
    EXPECT_EQ(got->Message->Payload, payload);
  }
}

// After the first Disconnect nothing more happens: a second one, and messages sent
// afterwards, neither write a frame nor log a line, and the reader ends once.
TEST_F(PeerTest, DisconnectIsFinalAndQuiet) {
  Open();
  LogCapture log;
  peer_->Disconnect();
  peer_->Disconnect();
  peer_->Send(kCmdPing, PingMsg{7}.Encode());
  peer_->SendVersion(kProtocolVersion, kServices, kUserAgent, 0);
  EXPECT_TRUE(peer_->Quitting());

  auto first = far_->Read();
  ASSERT_FALSE(first.ok()) << "a " << first->Command << " frame was written after Disconnect";
  EXPECT_TRUE(util::Is(first.error(), errEOF)) << first.error().Message();
  ASSERT_TRUE(eventually([&] { return readerEnds_ == 1; }));
  EXPECT_EQ(log.Text(), "");
}

// The writer is stuck on a frame far larger than both socket buffers while the far
// end reads nothing: the queue then takes 64 messages and drops the 65th, which is
// never written even once the far end reads again.
TEST_F(PeerTest, FullSendQueueDropsTheSixtyFifthMessage) {
  Open(4096);
  const Bytes huge(24u << 20, 0xAB);
  peer_->Send(kCmdBlock, huge);
  // The first bytes of the huge frame have arrived: the writer has taken it from
  // the queue and cannot finish writing it.
  ASSERT_TRUE(eventually([&] { return far_->Socket().available() > 0; }));

  LogCapture log;
  for (uint64_t i = 1; i <= 64; ++i) peer_->SendPing(i);
  peer_->Send(kCmdTx, Bytes{1, 2, 3});
  EXPECT_EQ(countOf(log.Text(), "send queue full"), 1u) << log.Text();
  EXPECT_EQ(countOf(log.Text(), "[peer " + far_->Addr() + "] send queue full, dropping tx message\n"), 1u);

  auto first = far_->Read();
  ASSERT_TRUE(first.ok()) << first.error().Message();
  EXPECT_EQ(first->Command, kCmdBlock);
  EXPECT_EQ(first->Payload.size(), huge.size());
  for (uint64_t i = 1; i <= 64; ++i) {
    auto msg = far_->Read();
    ASSERT_TRUE(msg.ok()) << "ping " << i << ": " << msg.error().Message();
    EXPECT_EQ(msg->Command, kCmdPing);
    EXPECT_EQ(msg->Payload, PingMsg{i}.Encode());
  }
  // A marker queued now follows whatever was still queued: the dropped message must not.
  peer_->SendPing(99);
  auto after = far_->Read();
  ASSERT_TRUE(after.ok()) << after.error().Message();
  EXPECT_EQ(after->Command, kCmdPing) << "the dropped message was written";
  EXPECT_EQ(after->Payload, PingMsg{99}.Encode());
}

// --- the server's side ----------------------------------------------------------------

class PeerServerEdgeTest : public testutil::LoopbackNode {};

// A frame that fails its checks ends that connection with one read error line; the
// node's other peers carry on.
TEST_F(PeerServerEdgeTest, BadFrameDisconnectsOnlyItsPeer) {
  const NetMagic magic = Magic();
  Bytes badChecksum = EncodeMessage(magic, kCmdPing, Bytes(8, 0));
  badChecksum[20] ^= 0xFF;
  Bytes tooLong = EncodeMessage(magic, kCmdBlock, {});
  const uint32_t length = kMaxPayloadLength + 1;  // 33,554,433; nothing follows it
  for (int i = 0; i < 4; ++i) tooLong[16 + i] = static_cast<uint8_t>(length >> (8 * i));
  struct Case {
    std::string name;
    Bytes frame;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"bad magic", EncodeMessage({'X', 'X', 'X', 'X'}, kCmdPing, Bytes(8, 0)),
       "magic mismatch: expected " + util::HexEncode(magic) + ", got 58585858"},
      {"bad checksum", badChecksum, "message checksum mismatch"},
      {"length above the limit", tooLong, "payload length 33554433 exceeds maximum 33554432"},
  };
  auto good = Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bad = Connect();
    LogCapture log;
    bad->SendRaw(c.frame);
    EXPECT_TRUE(bad->WaitClosed());
    const std::string prefix = "[peer " + bad->Addr() + "] read error: ";
    EXPECT_EQ(countOf(log.Text(), prefix), 1u) << log.Text();
    EXPECT_EQ(countOf(log.Text(), prefix + c.error + "\n"), 1u) << log.Text();
    auto alive = good->Barrier();
    EXPECT_TRUE(alive.ok()) << alive.error().Message();
  }
}

TEST_F(PeerServerEdgeTest, InboundConnectionBeyondTheLimitIsRejected) {
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (size_t i = 0; i < PeerServer::kMaxInboundPeers; ++i) {
    peers.push_back(std::make_unique<RawPeer>(clientIoc_, server_->ListenPort(), Magic()));
  }
  ASSERT_TRUE(eventually([&] { return server_->PeerCount() == PeerServer::kMaxInboundPeers; }));

  LogCapture log;
  RawPeer extra(clientIoc_, server_->ListenPort(), Magic());
  EXPECT_TRUE(extra.WaitClosed());
  EXPECT_EQ(countOf(log.Text(), "[p2p] max peers reached, rejecting " + extra.Addr() + "\n"), 1u) << log.Text();
  EXPECT_EQ(server_->PeerCount(), PeerServer::kMaxInboundPeers);
  auto alive = peers.back()->Barrier();
  EXPECT_TRUE(alive.ok()) << alive.error().Message();
}

// Stop, twice, ends every connection and the listener, and later dials are refused.
TEST_F(PeerServerEdgeTest, NothingIsHandledAfterStop) {
  auto peer = Connect();
  ASSERT_TRUE(peer->Barrier().ok());
  server_->Stop();
  server_->Stop();
  EXPECT_TRUE(peer->WaitClosed());
  // Stop returns at once; the listener closes on its strand just after.
  EXPECT_TRUE(eventually([&] {
    tcp::socket late(clientIoc_);
    boost::system::error_code ec;
    late.connect({asio::ip::make_address("127.0.0.1"), server_->ListenPort()}, ec);
    return ec == asio::error::connection_refused;
  })) << "the listener still accepts";

  // A dial after Stop (a seed finishing late) is refused and leaves no peer behind.
  tcp::acceptor listener(clientIoc_, {asio::ip::make_address("127.0.0.1"), 0});
  const std::string addr = "127.0.0.1:" + std::to_string(listener.local_endpoint().port());
  auto err = server_->ConnectPeer(addr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "dial " + addr + ": peer server is stopped");
  // The closed peer leaves the set through its clean-up, and nothing joins it.
  EXPECT_TRUE(eventually([&] { return server_->PeerCount() == 0; }));
}

}  // namespace
}  // namespace crvn::network

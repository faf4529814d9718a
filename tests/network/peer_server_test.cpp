// Two peer servers over real loopback sockets: handshake, sync, relay, and a peer
// that sends garbage.
#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "chain_fixture.h"
#include "network/commands.h"
#include "network/inv_msg.h"
#include "network/byte_source.h"
#include "network/server.h"

#include <boost/asio/read.hpp>

namespace crvn::network {
namespace {

using namespace std::chrono_literals;
using chain::testutil::ChainHarness;
using chain::testutil::TempDir;

// Polls cond until it holds or five seconds pass.
template <typename Cond>
bool eventually(Cond cond) {
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last check after the deadline, so a condition met during the final sleep still counts.
  return cond();
}

// One node: a chain, a pool and a peer server listening on a free loopback port.
// The io_context threads stop before the server goes away.
struct Node {
  // Members start in declaration order. dir comes before harness, whose data lives under dir's
  // path, and pool comes before server, which is given *pool.
  explicit Node(boost::asio::io_context& ioc)
      : harness(chain::TestNetParams(), dir.Path()),
        pool(mempool::TxPool::NewTxPool(0)),
        server(std::make_unique<PeerServer>(ioc, harness.Chain(), *pool, harness.Params())) {}

  std::string Listen() {
    // Start returns an error that is empty on success. Port 0 lets the system pick a free port,
    // which ListenPort then reports.
    EXPECT_FALSE(server->Start("127.0.0.1:0"));
    return "127.0.0.1:" + std::to_string(server->ListenPort());
  }

  TempDir dir;
  ChainHarness harness;
  std::unique_ptr<mempool::TxPool> pool;
  std::unique_ptr<PeerServer> server;
};

class PeerServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Two threads share ioc_. work_ keeps run from returning while there is nothing to do.
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  void TearDown() override {
    // Servers stop first. Then the guard is dropped and ioc_ stopped so run returns, and clearing
    // threads_ joins the threads, all before the nodes are destroyed.
    for (auto* node : {&a_, &b_}) (*node)->server->Stop();
    work_.reset();
    ioc_.stop();
    threads_.clear();
  }

  boost::asio::io_context ioc_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{ioc_.get_executor()};
  // Both nodes are built on ioc_, which is declared above them and so exists first.
  std::unique_ptr<Node> a_ = std::make_unique<Node>(ioc_);
  std::unique_ptr<Node> b_ = std::make_unique<Node>(ioc_);
  std::vector<std::jthread> threads_;
};

TEST_F(PeerServerTest, HandshakeShowsBothPeers) {
  const std::string addrA = a_->Listen();
  b_->Listen();
  // B dials A, so A sees an inbound peer and B an outbound one whose address is the one dialed.
  ASSERT_FALSE(b_->server->ConnectPeer(addrA));
  ASSERT_TRUE(eventually([&] { return a_->server->PeerCount() == 1; }));
  // A matching user agent on both sides shows the version exchange finished, not just the
  // connection.
  ASSERT_TRUE(eventually([&] {
    auto infoA = a_->server->GetPeerInfo();
    auto infoB = b_->server->GetPeerInfo();
    return infoA.size() == 1 && infoB.size() == 1 && infoA[0].UserAgent == kUserAgent &&
           infoB[0].UserAgent == kUserAgent;
  }));
  auto infoA = a_->server->GetPeerInfo()[0];
  auto infoB = b_->server->GetPeerInfo()[0];
  EXPECT_TRUE(infoA.Inbound);
  EXPECT_FALSE(infoB.Inbound);
  EXPECT_EQ(infoB.Addr, addrA);
  EXPECT_EQ(infoA.Version, kProtocolVersion);
}

TEST_F(PeerServerTest, ShorterNodeSyncsAndRelaysTransactions) {
  ASSERT_FALSE(a_->harness.MineEmpty(5));
  const std::string addrA = a_->Listen();
  b_->Listen();
  ASSERT_FALSE(b_->server->ConnectPeer(addrA));
  // B starts with genesis alone and must reach A's five blocks through sync.
  ASSERT_TRUE(eventually([&] { return b_->harness.Chain().BestHeight() == 5; }));
  EXPECT_EQ(b_->harness.Chain().BestHash(), a_->harness.Chain().BestHash());

  // A new block on A is announced and fetched.
  ASSERT_FALSE(a_->harness.Submit());
  // Announces A's new tip block to its peers.
  a_->server->BroadcastBlock(*a_->harness.Chain().GetBlock(a_->harness.Chain().BestHash()));
  ASSERT_TRUE(eventually([&] { return b_->harness.Chain().BestHeight() == 6; }));

  // A pooled transaction is announced and fetched into the other pool.
  auto tx = a_->harness.Spend(a_->harness.Miner(), {a_->harness.CoinbaseCoin(1)}, {{1000, a_->harness.Miner().script}});
  ASSERT_FALSE(a_->pool->Add(tx));
  a_->server->BroadcastTx(*tx);
  // Polls B's pool by transaction id until the relayed transaction arrives.
  ASSERT_TRUE(eventually([&] { return b_->pool->Has(tx->TxID()); }));
}

TEST_F(PeerServerTest, GarbageFromOnePeerLeavesTheOthers) {
  const std::string addrA = a_->Listen();
  b_->Listen();
  ASSERT_FALSE(b_->server->ConnectPeer(addrA));
  ASSERT_TRUE(eventually([&] { return a_->server->PeerCount() == 1; }));

  // A separate io_context that is never run, since the raw socket uses blocking calls only.
  boost::asio::io_context rawIoc;
  boost::asio::ip::tcp::socket raw(rawIoc);
  raw.connect({boost::asio::ip::make_address("127.0.0.1"), a_->server->ListenPort()});
  // The raw connection counts as a peer before it sends anything.
  ASSERT_TRUE(eventually([&] { return a_->server->PeerCount() == 2; }));
  // A ping frame with an 8-byte zero payload but the wrong magic.
  Bytes badMagic = EncodeMessage({'X', 'X', 'X', 'X'}, kCmdPing, Bytes(8, 0));
  boost::asio::write(raw, boost::asio::buffer(badMagic));
  // A drops the raw connection and keeps B, whose user agent is still reported.
  EXPECT_TRUE(eventually([&] { return a_->server->PeerCount() == 1; }));
  EXPECT_EQ(a_->server->GetPeerInfo()[0].UserAgent, kUserAgent);
}

TEST_F(PeerServerTest, LocatorIsDenseThenDoubling) {
  ASSERT_FALSE(a_->harness.MineEmpty(20));
  std::vector<uint64_t> heights;
  for (const auto& hash : a_->server->BlockLocator()) {
    heights.push_back(a_->harness.Chain().GetBlockHeader(hash)->Height);
  }
  // Ten entries step back one block from the tip. Then the step doubles: 11 minus 2 is 9, and 9
  // minus 4 is 5. Since 5 minus 8 falls below zero, genesis ends the list.
  EXPECT_EQ(heights, (std::vector<uint64_t>{20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 9, 5, 0}));
  EXPECT_EQ(b_->server->BlockLocator().size(), 1u);  // genesis alone
}

TEST_F(PeerServerTest, DialingNobodyFailsAndAddsNothing) {
  a_->Listen();
  const uint16_t port = b_->server->ListenPort();  // b never listened: port 0 is refused
  // With b's port 0 the dial goes to port 1, which the expected message below assumes.
  auto err = a_->server->ConnectPeer("127.0.0.1:" + std::to_string(port == 0 ? 1 : port));
  ASSERT_TRUE(err);
  // Dial errors begin with "dial" and the address dialed.
  EXPECT_TRUE(err.Message().starts_with("dial 127.0.0.1:1: ")) << err.Message();
  EXPECT_EQ(a_->server->PeerCount(), 0u);
}

// A blocking socket as a byte source, for a hand-driven peer.
class SocketSource final : public ByteSource {
 public:
  explicit SocketSource(boost::asio::ip::tcp::socket& s) : s_(s) {}
  // asio::read blocks until dst is full or an error occurs. End of stream before any byte gives
  // errEOF, after some bytes errUnexpectedEOF, and any other error carries the system message.
  util::Error ReadExactly(std::span<uint8_t> dst) override {
    boost::system::error_code ec;
    size_t n = boost::asio::read(s_, boost::asio::buffer(dst.data(), dst.size()), ec);
    if (!ec) return {};
    if (ec == boost::asio::error::eof) return n == 0 ? errEOF : errUnexpectedEOF;
    return util::Error::New(ec.message());
  }

 private:
  boost::asio::ip::tcp::socket& s_;
};

TEST_F(PeerServerTest, NodeFarBehindCatchesUpPastOneAnnouncement) {
  // More than one "getblocks" answer (500 hashes) is needed to catch up.
  ASSERT_FALSE(a_->harness.MineEmpty(1100));
  const std::string addrA = a_->Listen();
  b_->Listen();
  ASSERT_FALSE(b_->server->ConnectPeer(addrA));
  // A 120-second deadline, far past eventually's five, polling every 20 ms.
  for (auto end = std::chrono::steady_clock::now() + 120s;
       b_->harness.Chain().BestHeight() < 1100 && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(b_->harness.Chain().BestHeight(), 1100u);
  EXPECT_EQ(b_->harness.Chain().BestHash(), a_->harness.Chain().BestHash());
}

TEST_F(PeerServerTest, LargeGetDataIsAnsweredInFull) {
  // More blocks than a send queue holds, asked for at once by a peer that reads
  // only after asking: every one of them must arrive, in order.
  constexpr int kBlocks = 150;
  ASSERT_FALSE(a_->harness.MineEmpty(kBlocks));
  a_->Listen();
  boost::asio::io_context rawIoc;
  boost::asio::ip::tcp::socket raw(rawIoc);
  raw.connect({boost::asio::ip::make_address("127.0.0.1"), a_->server->ListenPort()});
  InvMsg request;
  for (int h = 1; h <= kBlocks; ++h) {
    // Requests heights 1 to 150 in order, leaving out genesis.
    request.Items.push_back({InvTypeBlock, *a_->harness.Chain().GetBlockHashAtHeight(h)});
  }
  const NetMagic magic = a_->harness.Params().MagicBytes();
  // The getdata frame is sent alone, with no version exchange first.
  Bytes frame = EncodeMessage(magic, kCmdGetData, request.Encode());
  boost::asio::write(raw, boost::asio::buffer(frame));
  std::this_thread::sleep_for(300ms);  // let the server fill what it can first

  SocketSource source(raw);
  for (int h = 1; h <= kBlocks; ++h) {
    auto msg = DecodeMessage(source, magic);
    // Each frame must decode and be a block, so the first failure stops the test at that height.
    ASSERT_TRUE(msg.ok()) << "block " << h << ": " << msg.error().Message();
    ASSERT_EQ(msg->Command, kCmdBlock);
    auto block = primitives::DeserializeBlock(msg->Payload);
    ASSERT_TRUE(block.ok());
    // Blocks must arrive in the order their heights were requested.
    EXPECT_EQ(block->Header.Height, static_cast<uint64_t>(h));
  }
}

}  // namespace
}  // namespace crvn::network

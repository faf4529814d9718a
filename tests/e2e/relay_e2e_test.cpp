// Nodes started as real processes on loopback, seeded in a line, exchanging their
// versions and passing on a transaction and a block handed to the first of them.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "network/commands.h"
#include "p2p_fixture.h"
#include "primitives/block.h"
#include "raw_peer.h"
#include "test_frames.h"
#include "util/hex.h"

namespace crvn::e2e {
namespace {

namespace fs = std::filesystem;
using util::HexEncode;

const std::string kAgent = "agent=/Corvaned:0.1.0/";

using RelayE2ETest = P2PTest;

TEST_F(RelayE2ETest, SeededNodeHandshakesWithItsSeed) {
  NodeHandle* a = StartNode("a");
  ASSERT_TRUE(a);
  NodeHandle* b = StartNode("b", {a});
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->WaitFor("[p2p] version from " + a->Addr() + ": " + kAgent + " height=0\n"));
  ASSERT_TRUE(b->WaitFor("[p2p] verack from " + a->Addr() + "\n"));
  EXPECT_NE(b->Err().find("[p2p] connected to outbound peer " + a->Addr() + "\n"), std::string::npos);

  // A knows b by the address of b's outbound connection.
  ASSERT_TRUE(a->WaitFor("[p2p] verack from "));
  const auto inbound = LinesAfter(a->Err(), "[p2p] accepted inbound peer ");
  ASSERT_EQ(inbound.size(), 1u);
  EXPECT_EQ(LinesAfter(a->Err(), "[p2p] version from "),
            std::vector<std::string>{inbound[0] + ": " + kAgent + " height=0"});
  EXPECT_EQ(LinesAfter(a->Err(), "[p2p] verack from "), std::vector<std::string>{inbound[0]});
}

class LineE2ETest : public P2PTest {
 protected:
  // a, b seeded with a, c seeded with b; each link's handshake finished, so
  // every node relays to its neighbours.
  bool StartLine() {
    a_ = StartNode("a");
    if (!a_) return false;
    b_ = StartNode("b", {a_});
    if (!b_) return false;
    c_ = StartNode("c", {b_});
    return c_ && b_->WaitFor("[p2p] version from " + a_->Addr() + ": ") &&
           c_->WaitFor("[p2p] version from " + b_->Addr() + ": ");
  }

  // Waits for "<what> from <sender>" in each node's log, the sender being the
  // raw client for a and the previous node for the others.
  void ExpectPassedAlong(const std::string& what, const RawPeer& raw) {
    EXPECT_TRUE(a_->WaitFor(what + " from " + raw.Addr() + "\n")) << what;
    EXPECT_TRUE(b_->WaitFor(what + " from " + a_->Addr() + "\n")) << what;
    EXPECT_TRUE(c_->WaitFor(what + " from " + b_->Addr() + "\n")) << what;
  }

  NodeHandle* a_ = nullptr;
  NodeHandle* b_ = nullptr;
  NodeHandle* c_ = nullptr;
};

TEST_F(LineE2ETest, TransactionReachesTheEndOfTheLine) {
  ASSERT_TRUE(StartLine());
  const primitives::Transaction tx = FormValidTx(0x31);
  RawPeer raw;
  ASSERT_TRUE(raw.Connect(a_->port));
  ASSERT_TRUE(raw.Send(TestnetFrame(network::kCmdTx, tx.Serialize())));
  ExpectPassedAlong("[p2p] accepted tx " + HexEncode(tx.TxID()), raw);
}

TEST_F(LineE2ETest, BlockReachesTheEndOfTheLine) {
  const fs::path nextFile = dir_ / "block-6";
  const std::string tip = MakeChain("a", 5, nextFile);
  ASSERT_FALSE(tip.empty());
  std::ifstream in(nextFile, std::ios::binary);
  const Bytes next{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto block = primitives::DeserializeBlock(next);
  ASSERT_TRUE(block.ok()) << block.error().Message();

  // b and c start empty and catch up with a first.
  ASSERT_TRUE(StartLine());
  const std::string fifth = "[p2p] accepted block " + tip + " height=5";
  ASSERT_TRUE(b_->WaitFor(fifth + " from " + a_->Addr() + "\n"));
  ASSERT_TRUE(c_->WaitFor(fifth + " from " + b_->Addr() + "\n"));

  RawPeer raw;
  ASSERT_TRUE(raw.Connect(a_->port));
  ASSERT_TRUE(raw.Send(TestnetFrame(network::kCmdBlock, next)));
  ExpectPassedAlong("[p2p] accepted block " + HexEncode(block->Header.Hash()) + " height=6", raw);
}

}  // namespace
}  // namespace crvn::e2e

// A node far behind its only peer catches up with it completely, and keeps the
// chain it fetched across a restart.

#include <signal.h>

#include <gtest/gtest.h>

#include "p2p_fixture.h"

namespace crvn::e2e {
namespace {

// Several "getblocks" rounds of at most 500 announcements each are needed.
constexpr int kPeerHeight = 2000;
constexpr std::chrono::seconds kSyncTimeout{120};

using SyncE2ETest = P2PTest;

TEST_F(SyncE2ETest, EmptyNodeCatchesUpWithLongPeerAndKeepsItsTip) {
  const std::string tip = MakeChain("a", kPeerHeight);
  ASSERT_FALSE(tip.empty());
  NodeHandle* a = StartNode("a");
  ASSERT_TRUE(a);
  const std::string tipLine = "Blockchain initialized: height=2000 tip=" + tip;
  ASSERT_EQ(ChainLine(a->Err()), tipLine);

  NodeHandle* b = StartNode("b", {a});
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->WaitFor("[p2p] requesting sync from " + a->Addr() + " (peer height=2000, ours=0)\n"));
  ASSERT_TRUE(b->WaitFor("[p2p] accepted block " + tip + " height=2000 from " + a->Addr() + "\n", kSyncTimeout));
  EXPECT_EQ(b->proc->CountErr("[p2p] accepted block "), static_cast<size_t>(kPeerHeight));

  b->proc->Signal(SIGINT);
  ASSERT_EQ(b->proc->WaitExit(kLineTimeout), 0);
  NodeHandle* again = StartNode("b");
  ASSERT_TRUE(again);
  EXPECT_EQ(ChainLine(again->Err()), tipLine);
}

}  // namespace
}  // namespace crvn::e2e

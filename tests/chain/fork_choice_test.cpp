// Competing branches: the chain follows the branch with the most work, switching
// with the undo records and full validation, and after every switch its state
// equals a replay of its main chain into an empty store.

#include <gtest/gtest.h>

#include <algorithm>

#include "chain/blockchain.h"
#include "chain_fixture.h"
#include "util/hex.h"

namespace crvn::chain {
namespace {

using primitives::Block;
using primitives::BlockHeader;
using primitives::TxRef;
using testutil::BlockRecipe;
using testutil::ChainHarness;
using testutil::TempDir;

// Blocks after the genesis that every case starts from: enough for the coinbase of
// block 1 to have matured.
constexpr int kBase = 101;

class ForkChoice : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(h_->MineEmpty(kBase));
    base_ = h_->Chain().BestHeader();
    h_->Chain().SetReorgListener([this](const Reorganization& r) { reorgs_.push_back(r); });
  }

  // count blocks on parent, each on the one before, not submitted. Branches differ
  // by extraNonce; txs[i] go into the i-th block.
  std::vector<Block> branch(const BlockHeader& parent, int count, uint64_t extraNonce,
                            std::vector<std::vector<TxRef>> txs = {}) {
    std::vector<Block> blocks;
    BlockHeader prev = parent;
    for (int i = 0; i < count; ++i) {
      BlockRecipe recipe = BlockRecipe().ExtraNonce(extraNonce);
      if (static_cast<size_t>(i) < txs.size()) recipe.Txs(txs[i]);
      blocks.push_back(h_->BuildOn(prev, recipe));
      prev = blocks.back().Header;
    }
    return blocks;
  }

  void submit(const std::vector<Block>& blocks) {
    for (const auto& b : blocks) ASSERT_FALSE(h_->Chain().ProcessBlock(b)) << b.Header.Height;
  }

  void expectConsistent() {
    TempDir replayDir;
    const testutil::Dump replayed = testutil::ReplayedChainState(h_->Chain(), replayDir.Path());
    ASSERT_FALSE(replayed.empty()) << "the main chain does not replay";
    EXPECT_TRUE(testutil::ChainStateDump(h_->DB()) == replayed) << "store differs from a replay";
  }

  const ChainTip* tipOf(const Hash32& hash) {
    tips_ = h_->Chain().GetChainTips();
    auto it = std::find_if(tips_.begin(), tips_.end(), [&](const ChainTip& t) { return t.Hash == hash; });
    return it == tips_.end() ? nullptr : &*it;
  }

  TempDir dir_;
  std::unique_ptr<ChainHarness> h_ = std::make_unique<ChainHarness>(TestNetParams(), dir_.Path());
  BlockHeader base_;
  std::vector<Reorganization> reorgs_;
  std::vector<ChainTip> tips_;
};

TEST_F(ForkChoice, BranchWithMoreWorkBecomesTheMainChain) {
  struct Case {
    const char* name;
    int mainLen, sideLen;
  };
  const Case cases[] = {{"depth 1", 1, 2}, {"depth 2", 2, 3}, {"depth 50", 50, 51}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reorgs_.clear();
    const BlockHeader fork = h_->Chain().BestHeader();
    const std::vector<Block> main = branch(fork, c.mainLen, 0);
    const std::vector<Block> side = branch(fork, c.sideLen, 1 + c.mainLen);
    submit(main);
    // Up to equal work the first seen branch stays.
    submit(std::vector<Block>(side.begin(), side.end() - 1));
    EXPECT_EQ(h_->Chain().BestHash(), main.back().Header.Hash());
    EXPECT_TRUE(reorgs_.empty());

    submit({side.back()});
    EXPECT_EQ(h_->Chain().BestHash(), side.back().Header.Hash());
    EXPECT_EQ(h_->Chain().BestHeight(), fork.Height + c.sideLen);
    ASSERT_EQ(reorgs_.size(), 1u);
    EXPECT_EQ(reorgs_[0].Disconnected.size(), static_cast<size_t>(c.mainLen));
    EXPECT_EQ(reorgs_[0].Disconnected.front().Header, main.back().Header);
    EXPECT_EQ(reorgs_[0].Connected.size(), static_cast<size_t>(c.sideLen));
    EXPECT_EQ(reorgs_[0].Connected.back().Header, side.back().Header);
    EXPECT_FALSE(h_->Chain().IsOnMainChain(main.front().Header.Hash()));

    const ChainTip* old = tipOf(main.back().Header.Hash());
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->Status, "valid-fork");
    EXPECT_EQ(old->BranchLen, static_cast<uint64_t>(c.mainLen));
    EXPECT_EQ(tipOf(side.back().Header.Hash())->Status, "active");
    expectConsistent();
  }
}

// A spend confirmed only on the losing branch is undone: its outputs leave the set,
// the output it spent returns, and the listener hands back its block.
TEST_F(ForkChoice, SwitchUndoesTheLosingBranchSpends) {
  const testutil::Coin coin = h_->CoinbaseCoin(1);
  const TxRef pay = h_->Spend(h_->Miner(), {coin}, {{coin.value - 1000, testutil::MakeKey(7).script}});
  const std::vector<Block> main = branch(base_, 1, 0, {{pay}});
  const std::vector<Block> side = branch(base_, 2, 1);
  submit(main);
  ASSERT_FALSE(h_->Chain().UTXOSet().Get(coin.outPoint).has_value());

  submit(side);
  EXPECT_TRUE(h_->Chain().UTXOSet().Get(coin.outPoint).has_value());
  EXPECT_FALSE(h_->Chain().UTXOSet().Get({pay->TxID(), 0}).has_value());
  EXPECT_FALSE(h_->Chain().GetTransaction(pay->TxID()).ok());
  ASSERT_EQ(reorgs_.size(), 1u);
  ASSERT_EQ(reorgs_[0].Disconnected.size(), 1u);
  EXPECT_EQ(reorgs_[0].Disconnected[0].Txs[1]->TxID(), pay->TxID());
  expectConsistent();

  // The same spend confirmed again on the new main chain.
  ASSERT_FALSE(h_->Submit(BlockRecipe().Txs({pay})));
  EXPECT_TRUE(h_->Chain().GetTransaction(pay->TxID()).ok());
  expectConsistent();
}

// The longer branch holds a block whose spend is invalid: it is marked invalid
// with its descendants and the chain returns to the branch it had.
TEST_F(ForkChoice, InvalidBlockOnTheLongerBranchSendsTheChainBack) {
  const std::vector<Block> main = branch(base_, 1, 0);
  primitives::OutPoint missing{Hash32{}, 3};
  missing.TxID.fill(0xee);
  const TxRef bad = h_->Spend(h_->Miner(), {{missing, 5'000}}, {{1'000, h_->Miner().script}});
  const std::vector<Block> side = branch(base_, 3, 1, {{}, {bad}});
  submit(main);
  submit({side[0]});

  const util::Error err = h_->Chain().ProcessBlock(side[1]);
  EXPECT_NE(err.Message().find("references non-existent UTXO"), std::string::npos) << err.Message();
  EXPECT_EQ(h_->Chain().BestHash(), main.back().Header.Hash());
  EXPECT_EQ(h_->Chain().ProcessBlock(side[2]).Message(),
            "block " + util::HexEncode(side[2].Header.Hash()) + " builds on invalid block " +
                util::HexEncode(side[1].Header.Hash()));
  EXPECT_EQ(h_->Chain().BestHash(), main.back().Header.Hash());
  const ChainTip* invalid = tipOf(side[1].Header.Hash());
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(invalid->Status, "invalid");
  EXPECT_EQ(invalid->BranchLen, 2u);
  expectConsistent();
}

// The block index outlives the process: the side branch is still known after a
// restart, and a store written before the index existed gets one built.
TEST_F(ForkChoice, IndexSurvivesRestartAndIsBuiltForOldStores) {
  const std::vector<Block> main = branch(base_, 2, 0);
  const std::vector<Block> side = branch(base_, 1, 1);
  submit(main);
  submit(side);
  const auto tipsBefore = h_->Chain().GetChainTips();

  h_.reset();
  h_ = std::make_unique<ChainHarness>(TestNetParams(), dir_.Path());
  EXPECT_EQ(h_->Chain().BestHash(), main.back().Header.Hash());
  EXPECT_EQ(h_->Chain().GetChainTips().size(), tipsBefore.size());
  // The side branch grows past the main chain after the restart.
  submit(branch(side.back().Header, 2, 1));
  EXPECT_EQ(h_->Chain().BestHeight(), base_.Height + 3);
  expectConsistent();

  // Without its index entries the store reads as one written by an older node.
  for (const auto& [key, value] : testutil::DumpStore(h_->DB(), "bi/")) {
    ASSERT_FALSE(h_->DB().Delete(AsBytes(key)));
  }
  const Hash32 tip = h_->Chain().BestHash();
  h_.reset();
  h_ = std::make_unique<ChainHarness>(TestNetParams(), dir_.Path());
  EXPECT_EQ(h_->Chain().BestHash(), tip);
  EXPECT_FALSE(h_->Submit());
  expectConsistent();
}

}  // namespace
}  // namespace crvn::chain

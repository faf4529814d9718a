// The address index of unspent outputs: it follows every block, and a store
// whose index is missing or out of date gets it rebuilt at start-up.
#include "chain/utxo_address_index.h"

#include <gtest/gtest.h>

#include "chain/store_keys.h"
#include "chain_fixture.h"

namespace crvn::chain {
namespace {

using testutil::BlockRecipe;
using testutil::ChainHarness;
using testutil::DumpStore;
using testutil::Dump;
using testutil::TempDir;

// A chain where the miner pays two keys, one of which spends part of it on.
class IndexedChain : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(h_.MineEmpty(101));
    const auto& m = h_.Miner();
    auto pay = h_.Spend(m, {h_.CoinbaseCoin(1), h_.CoinbaseCoin(2)},
                        {{10, a_.script}, {20, b_.script}, {30, a_.script}, {40, {0x51}}});
    ASSERT_FALSE(h_.Submit(BlockRecipe().Txs({pay})));
    auto spend = h_.Spend(a_, {{{pay->TxID(), 0}, 10}}, {{5, b_.script}});
    ASSERT_FALSE(h_.Submit(BlockRecipe().Txs({spend}).Payee(a_.script)));
  }

  // The index answers exactly what a scan of the whole set answers.
  void ExpectIndexMatchesScan(ChainHarness& h) {
    for (const testutil::TestKey* key : {&h.Miner(), static_cast<const testutil::TestKey*>(&a_), &b_, &nobody_}) {
      auto indexed = h.Chain().UTXOSet().GetUTXOsByAddress(key->hash);
      auto scanned = h.Chain().UTXOSet().ScanUTXOsByAddress(key->hash);
      ASSERT_TRUE(indexed.ok() && scanned.ok());
      EXPECT_EQ(*indexed, *scanned);
      int64_t sum = 0;
      for (const auto& u : *scanned) sum += u.Value;
      EXPECT_EQ(h.Chain().UTXOSet().Balance(key->hash), sum);
    }
  }

  TempDir dir_;
  ChainHarness h_{TestNetParams(), dir_.Path()};
  const testutil::TestKey a_ = testutil::MakeKey(41), b_ = testutil::MakeKey(42), nobody_ = testutil::MakeKey(43);
};

TEST_F(IndexedChain, FollowsCreatedAndSpentOutputs) {
  ExpectIndexMatchesScan(h_);
  auto a = h_.Chain().UTXOSet().GetUTXOsByAddress(a_.hash).value();
  ASSERT_EQ(a.size(), 2u);  // the 30 left from the payment, and the coinbase of the last block
  EXPECT_EQ(h_.Chain().UTXOSet().Balance(b_.hash), 25);
  const Hash32 tip = h_.Chain().BestHash();
  EXPECT_EQ(DumpStore(h_.DB(), kUtxoAddrTipKey).begin()->second, std::string(tip.begin(), tip.end()));
}

TEST(UtxoAddressIndexRebuild, MissingOrStaleIndexIsRebuiltAtStart) {
  TempDir dir;
  Dump before;
  {
    ChainHarness h(TestNetParams(), dir.Path());
    ASSERT_FALSE(h.MineEmpty(5));
    before = DumpStore(h.DB(), kUtxoAddrPrefix);
    ASSERT_EQ(before.size(), 6u);  // one coinbase output per block, the genesis included
    // As left by a build without the index: no record and entries that are wrong.
    auto batch = h.DB().NewBatch();
    batch->Delete(AsBytes(kUtxoAddrTipKey));
    batch->Delete(AsBytes(before.begin()->first));
    batch->Put(AsBytes(std::string(kUtxoAddrPrefix) + "stale entry"), Bytes{1});
    ASSERT_FALSE(batch->Write());
  }
  testing::internal::CaptureStderr();
  ChainHarness reopened(TestNetParams(), dir.Path());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Building the address UTXO index..."), std::string::npos);
  EXPECT_NE(log.find("Address UTXO index built: 6 outputs of 6 indexed"), std::string::npos) << log;
  EXPECT_EQ(DumpStore(reopened.DB(), kUtxoAddrPrefix), before);
  // Up to date now: the next start does not rebuild.
  testing::internal::CaptureStderr();
  ASSERT_FALSE(ensureUtxoAddressIndex(reopened.DB(), reopened.Chain().BestHash()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace crvn::chain

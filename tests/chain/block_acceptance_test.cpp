// ProcessBlock over a real store on both networks (mainnet adds the admin output
// to every coinbase and transaction), and the bits a block must carry across a
// retarget boundary.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <thread>

#include "chain/blockchain.h"
#include "chain/genesis.h"
#include "chain/store_keys.h"
#include "chain_fixture.h"
#include "util/hex.h"

namespace crvn::chain {
namespace {

using primitives::Block;
using primitives::BlockHeader;
using primitives::TxOutput;
using primitives::TxRef;
using testutil::BlockRecipe;
using testutil::ChainHarness;
using testutil::Coin;
using testutil::DumpStore;
using testutil::TempDir;
using util::HexEncode;

// The block hash is given in hex, as the refusal messages print it.
std::string Hex(const Block& b) { return HexEncode(b.Header.Hash()); }

// Each test runs once per network and gets a fresh directory and harness.
class Acceptance : public testing::TestWithParam<const ChainParams*> {
 protected:
  // Submits block and expects it refused with message, the store left untouched.
  void ExpectRefused(const Block& block, const std::string& message) {
    // A snapshot of the store and the tip is taken before the call. Comparing them afterwards
    // proves that a refused block left nothing behind.
    const testutil::Dump before = DumpStore(h_.DB());
    const BlockHeader tip = h_.Chain().BestHeader();
    EXPECT_EQ(h_.Chain().ProcessBlock(block).Message(), message);
    EXPECT_EQ(h_.Chain().BestHeader(), tip);
    EXPECT_TRUE(DumpStore(h_.DB()) == before) << "the store changed";
  }

  // dir_ is declared before h_, so it is built first and its path is ready when h_ is constructed.
  TempDir dir_;
  ChainHarness h_{*GetParam(), dir_.Path()};
};

TEST_P(Acceptance, SpendingMatureCoinbaseOutputs) {
  const testutil::TestKey payee = testutil::MakeKey(0x07);
  // ProcessBlock and the harness helpers return an Error, so a false result means success. After
  // 102 mined blocks the next block is at height 103.
  ASSERT_FALSE(h_.MineEmpty(102));
  const Coin c1 = h_.CoinbaseCoin(1), c2 = h_.CoinbaseCoin(2), c3 = h_.CoinbaseCoin(3);

  // At height 103 the coinbase of block 3 has just matured, that of block 4 not.
  const TxRef early = h_.Spend(h_.Miner(), {c3, h_.CoinbaseCoin(4)}, {{1000, payee.script}});
  // Coin 4 is input 1: 103 - 4 = 99 confirmations, one short, while coin 3 has 103 - 3 = 100.
  ExpectRefused(h_.NextBlock(BlockRecipe().Txs({early})),
                "block validation failed: invalid transaction " + HexEncode(early->TxID()) +
                    ": input 1 spends immature coinbase output (height 4, current 103)");

  // pay leaves a fee of 500, and split sends 700 to the payee and 800 back to the miner.
  const TxRef pay = h_.Spend(h_.Miner(), {c1, c2}, {{c1.value + c2.value - 500, payee.script}});
  const TxRef split = h_.Spend(h_.Miner(), {c3}, {{700, payee.script}, {800, h_.Miner().script}});

  primitives::Transaction forged = *pay;
  forged.Outputs[0].Value -= 1;  // no longer what the signature commits to
  const TxRef bad = std::make_shared<const primitives::Transaction>(forged);
  // The valid split comes first, yet the whole block is refused, and split's outputs are not
  // applied either.
  ExpectRefused(h_.NextBlock(BlockRecipe().Txs({split, bad})),
                "block validation failed: invalid transaction " + HexEncode(bad->TxID()) +
                    ": input 0 script failure: invalid signature");

  // The spent coins are read before acceptance, since they leave the UTXO set once the block is
  // applied. Their order c1, c2, c3 is the order of the undo record.
  std::vector<spentUTXO> spent;
  for (const Coin& c : {c1, c2, c3})
    spent.push_back({c.outPoint, *h_.Chain().UTXOSet().Get(c.outPoint)});
  const Block block = h_.NextBlock(BlockRecipe().Txs({pay, split}));
  ASSERT_FALSE(h_.Chain().ProcessBlock(block));

  const Hash32 hash = block.Header.Hash();
  EXPECT_EQ(h_.Chain().BestHeight(), 103u);
  EXPECT_EQ(h_.Chain().BestHash(), hash);
  EXPECT_EQ(h_.Chain().GetBlockHashAtHeight(103).value(), hash);
  for (const TxRef& tx : block.Txs) {
    auto found = h_.Chain().GetTransactionWithBlockHash(tx->TxID());
    ASSERT_TRUE(found.ok()) << found.error().Message();
    EXPECT_EQ(*found->Tx, *tx);
    EXPECT_EQ(found->BlockHash, hash);
  }

  const UTXOSet& utxo = h_.Chain().UTXOSet();
  for (const Coin& c : {c1, c2, c3}) EXPECT_FALSE(utxo.Get(c.outPoint).has_value());
  for (const TxRef& tx : block.Txs) {
    // Every output of every transaction, the coinbase included, must be stored at height 103 with
    // its coinbase flag.
    for (uint32_t i = 0; i < tx->Outputs.size(); ++i) {
      auto out = utxo.Get({tx->TxID(), i});
      ASSERT_TRUE(out.has_value()) << i;
      EXPECT_EQ(*out, (UTXO{tx->TxID(), i, tx->Outputs[i].Value, tx->Outputs[i].ScriptPubKey, 103,
                            tx->IsCoinbase()}));
    }
  }
  // The payee balance works out to c1 + c2 - 500 from pay plus 700 from split.
  EXPECT_EQ(utxo.Balance(payee.hash), c1.value + c2.value - 500 + 700);

  auto undo = h_.DB().Get(undoKey(hash));
  ASSERT_TRUE(undo.ok());
  EXPECT_EQ(*undo, serializeUndoData(spent));
}

TEST_P(Acceptance, StoredBlocksAreDuplicates) {
  ASSERT_FALSE(h_.MineEmpty(2));
  // Every stored block, the genesis block at height 0 included, is refused as a duplicate.
  for (uint64_t height : {2, 1, 0}) {
    auto block = h_.Chain().GetBlock(h_.Chain().GetBlockHashAtHeight(height).value());
    ASSERT_TRUE(block.ok());
    ExpectRefused(*block, "block " + Hex(*block) + " already exists");
  }
}

// Blocks that cannot join the block tree: their parent is unknown, or they claim
// height 0 beside the genesis block. (Competing blocks on a stored parent join a
// side branch: see the fork choice tests.)
TEST_P(Acceptance, BlocksOutsideTheTreeChangeNothing) {
  ASSERT_FALSE(h_.MineEmpty(2));
  Hash32 unknown;
  unknown.fill(0xab);
  Block orphan = h_.NextBlock();
  orphan.Header.PreviousHash = unknown;
  // The block is sealed again after its parent is changed, so the unknown parent is its only
  // fault.
  testutil::Seal(orphan);

  Block second;  // a second genesis-shaped block, mined
  second.Header.Bits = h_.Params().GenesisBits;
  // The timestamp and the coinbase differ from genesis, so this block has its own hash.
  second.Header.Timestamp = h_.Params().GenesisTimestamp + 5;
  second.Txs = {h_.Coinbase(0, {}, 9)};
  testutil::Seal(second);

  struct Case {
    const char* name;
    const Block& block;
    std::string message;
  };
  const Case cases[] = {
      {"unknown parent", orphan,
       "get previous header: get block header " + HexEncode(unknown) + ": key not found"},
      {"second height 0", second, "block " + Hex(second) + " is at height 0 but is not the genesis block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(c.block, c.message);
  }
  // A valid next block still connects after both refusals.
  EXPECT_FALSE(h_.Submit()) << "the tip still takes its next block";
}

// A competing block that fails a rule checked without the UTXO set is refused
// and not stored.
TEST_P(Acceptance, InvalidCompetingBlockIsNotStored) {
  ASSERT_FALSE(h_.MineEmpty(2));
  const BlockHeader first =
      h_.Chain().GetBlockHeader(h_.Chain().GetBlockHashAtHeight(1).value()).value();
  // The extra nonce makes this rival to the stored block 2 differ from it.
  Block rival = h_.BuildOn(first, BlockRecipe().ExtraNonce(7));
  rival.Header.Timestamp = first.Timestamp;
  testutil::Seal(rival);
  ExpectRefused(rival, fmt::format("block validation failed: invalid block header: block timestamp {} is not "
                                   "greater than previous block timestamp {}",
                                   first.Timestamp, first.Timestamp));
}

TEST_P(Acceptance, InvalidBlocksChangeNothing) {
  const uint64_t height = 1;
  // The block under test is at height 1, which earns the initial reward.
  const int64_t subsidy = h_.Params().InitialReward;

  struct Case {
    const char* name;
    std::function<void(Block&)> change;
    std::string message;
    bool adminOnly;
    bool remine = true;  // bits the header cannot be mined to are refused before the work check
  };
  const std::string admin = h_.Params().AdminAddress;
  const Case cases[] = {
      {"bits at the next height", [](Block& b) { b.Header.Bits = 0x03123456; },
       "block bits 03123456 does not match expected 207fffff at height 1", false, false},
      {"coinbase above the subsidy",
       [](Block& b) {
         auto cb = *b.Txs[0];
         // One atom over the subsidy is enough to be refused.
         cb.Outputs[0].Value += 1;
         b.Txs[0] = std::make_shared<const primitives::Transaction>(cb);
       },
       fmt::format(
           "block validation failed: coinbase output {} exceeds maximum reward {} at height {}",
           subsidy + 1, subsidy, height),
       false},
      {"timestamp equal to the parent's",
       [this](Block& b) { b.Header.Timestamp = h_.Chain().BestHeader().Timestamp; },
       fmt::format(
           "block validation failed: invalid block header: block timestamp {0} is not greater "
           "than previous block timestamp {0}",
           h_.Chain().BestHeader().Timestamp),
       false},
      {"coinbase without the admin output",
       [](Block& b) {
         auto cb = *b.Txs[0];
         // On mainnet the last coinbase output is the admin fee. Networks whose AdminScript is
         // empty skip this case.
         cb.Outputs.pop_back();
         b.Txs[0] = std::make_shared<const primitives::Transaction>(cb);
       },
       "block validation failed: coinbase missing required admin fee output of 10 atoms to " +
           admin,
       true},
  };
  for (const auto& c : cases) {
    if (c.adminOnly && h_.Params().AdminScript().empty()) continue;
    SCOPED_TRACE(c.name);
    Block block = h_.NextBlock();
    c.change(block);
    // Sealing after the change makes that change the block's only fault.
    if (c.remine) testutil::Seal(block);
    ExpectRefused(block, c.message);
  }
}

TEST_P(Acceptance, ConcurrentSubmitsOfOneBlockAcceptItOnce) {
  // Four rounds repeat the race, each with a new next block.
  for (int round = 0; round < 4; ++round) {
    const Block block = h_.NextBlock();
    util::Error results[2];
    std::barrier start(2);
    {
      std::jthread a([&] {
        start.arrive_and_wait();
        results[0] = h_.Chain().ProcessBlock(block);
      });
      std::jthread b([&] {
        start.arrive_and_wait();
        results[1] = h_.Chain().ProcessBlock(block);
      });
    }
    // An Error converts to true when it holds a failure, so results[0] being true means thread 0
    // lost.
    const int failed = results[0] ? 0 : 1;  // index of the failure, if exactly one succeeded
    ASSERT_NE(static_cast<bool>(results[0]), static_cast<bool>(results[1]))
        << results[0].Message() << " / " << results[1].Message();
    EXPECT_EQ(results[failed].Message(), "block " + Hex(block) + " already exists");
    EXPECT_EQ(h_.Chain().BestHash(), block.Header.Hash());
  }
}

// Each instance is named after its network.
INSTANTIATE_TEST_SUITE_P(Networks, Acceptance, testing::Values(&TestNetParams(), &MainNetParams()),
                         [](const auto& info) { return info.param->Name; });

// A four-block difficulty window with chosen timestamps.
TEST(Retarget, BitsFollowTheWindowAcrossBoundaries) {
  ChainParams params = TestNetParams();
  params.RetargetInterval = 4;  // windows of 4 blocks, 480 seconds of target time
  TempDir dir;
  ChainHarness h(params, dir.Path());
  const int64_t t0 = params.GenesisTimestamp;
  auto nextBits = [&] { return h.Chain().CalcNextBits().value(); };
  auto submitAt = [&](int64_t ts, uint32_t bits) {
    return h.Submit(BlockRecipe().Timestamp(ts).Bits(bits));
  };

  // Genesis is at t0, and blocks 1 to 3 come at t0+40, +80 and +120.
  EXPECT_EQ(nextBits(), 0x207fffffu);
  ASSERT_FALSE(submitAt(t0 + 40, 0x207fffff));
  ASSERT_FALSE(submitAt(t0 + 80, 0x207fffff));
  EXPECT_EQ(nextBits(), 0x207fffffu) << "tip at N-2 keeps its bits";
  ASSERT_FALSE(submitAt(t0 + 120, 0x207fffff));
  // Blocks 0 to 3 took 120 of 480 seconds: the target falls by the full factor of four.
  EXPECT_EQ(nextBits(), 0x201fffffu) << "tip at N-1 retargets";

  struct Refusal {
    uint64_t height;
    uint32_t bits;
    std::string message;
  };
  auto expectRefused = [&](const Refusal& r) {
    // The height is checked before and after, so a refusal must leave the tip where it was.
    ASSERT_EQ(h.Chain().BestHeight() + 1, r.height);
    const Block block = h.NextBlock(BlockRecipe().Bits(r.bits));
    EXPECT_EQ(h.Chain().ProcessBlock(block).Message(), r.message);
    EXPECT_EQ(h.Chain().BestHeight() + 1, r.height);
  };
  expectRefused(
      {4, 0x207fffff, "block bits 207fffff does not match expected 201fffff at height 4"});
  ASSERT_FALSE(submitAt(t0 + 121, 0x201fffff));
  expectRefused(
      {5, 0x207fffff, "block bits 207fffff does not match expected 201fffff at height 5"});
  ASSERT_FALSE(submitAt(t0 + 200, 0x201fffff));
  ASSERT_FALSE(submitAt(t0 + 300, 0x201fffff));
  EXPECT_EQ(nextBits(), 0x201fffffu);
  // Blocks 4 to 7 take twice the target time; a window starting anywhere else
  // would give other bits.
  ASSERT_FALSE(submitAt(t0 + 121 + 960, 0x201fffff));
  // The window runs from block 4 at t0+121 to block 7 at t0+1081, which is 960 s, or 2 × 480. That
  // doubles the target: 1fffff × 2 = 3ffffe.
  EXPECT_EQ(nextBits(), 0x203ffffeu);
  expectRefused(
      {8, 0x201fffff, "block bits 201fffff does not match expected 203ffffe at height 8"});
  // Block 8 carries the new bits and is accepted, leaving the tip at height 8.
  ASSERT_FALSE(submitAt(t0 + 2000, 0x203ffffe));
  EXPECT_EQ(h.Chain().BestHeight(), 8u);
}

}  // namespace
}  // namespace crvn::chain

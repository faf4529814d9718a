// Block templates: the coinbase and its admin output, the header, which pooled
// transactions are selected, and the timestamp rules.

#include <gtest/gtest.h>

#include <stop_token>

#include "chain/script.h"
#include "chain/validation.h"
#include "consensus/pow.h"
#include "crypto/keys.h"
#include "mining/block_template.h"
#include "mining_fixture.h"
#include "primitives/merkle.h"
#include "util/hex.h"

namespace crvn::mining::testing {
namespace {

using primitives::Transaction;
using primitives::TxOutput;
using primitives::TxRef;

// Atoms per coin.
constexpr int64_t kCoin = 100'000'000;

const Bytes& minerScript() {
  // Built once and shared by every test in the file.
  static const Bytes script = chain::testutil::MakeKey(0x11).script;
  return script;
}

struct CoinbaseCase {
  const char* name;
  chain::ChainParams params;
  std::vector<std::pair<int64_t, bool>> outputs;  // value, paid to the admin script
  int64_t coinbaseValue;
};

chain::ChainParams withReward(chain::ChainParams p, int64_t reward) {
  // Only the subsidy changes; the rest of the network's parameters, admin fee included, stay as
  // given.
  p.InitialReward = reward;
  return p;
}

TEST(BlockTemplate, CoinbaseAndHeaderOnAnEmptyPool) {
  const CoinbaseCase cases[] = {
      {"admin fee in front", MainNet(), {{10, true}, {4'999'999'990, false}}, 5'000'000'000},
      {"no admin address", TestNet(), {{5'000'000'000, false}}, 5'000'000'000},
      {"subsidy equal to the admin fee", withReward(MainNet(), 10), {{10, false}}, 10},
      {"no subsidy left", withReward(MainNet(), 0), {{0, false}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MiningChain mc(c.params);
    const Bytes admin = c.params.AdminScript();
    // Extra nonce 7; the coinbase is built for height 1, the first block after genesis.
    auto t = NewBlockTemplate(&mc.Chain(), &mc.Pool(), minerScript(), 7);
    ASSERT_TRUE(t) << t.error().Message();
    ASSERT_EQ(t->Txs.size(), 1u);
    const Transaction& cb = *t->Txs[0];
    ASSERT_TRUE(cb.IsCoinbase());
    ASSERT_EQ(cb.Outputs.size(), c.outputs.size());
    for (size_t i = 0; i < c.outputs.size(); ++i) {
      EXPECT_EQ(cb.Outputs[i].Value, c.outputs[i].first) << i;
      EXPECT_EQ(cb.Outputs[i].ScriptPubKey, c.outputs[i].second ? admin : minerScript()) << i;
    }
    // On an empty pool, CoinbaseValue equals the subsidy.
    EXPECT_EQ(t->CoinbaseValue, c.coinbaseValue);

    const auto& h = t->Header;
    EXPECT_EQ(h.Version, 1u);
    EXPECT_EQ(h.PreviousHash, mc.Chain().BestHash());
    EXPECT_EQ(h.Height, 1u);
    EXPECT_EQ(t->Height, 1u);
    EXPECT_EQ(h.Bits, *mc.Chain().CalcNextBits());
    EXPECT_EQ(t->Bits, h.Bits);
    // The nonce starts at 0: a template is unsolved until a search changes it.
    EXPECT_EQ(h.Nonce, 0u);
    EXPECT_EQ(h.MerkleRoot, primitives::CalcMerkleRoot(t->Txs));
  }
}

TEST(BlockTemplate, ExtraNonceChangesCoinbaseAndMerkleRoot) {
  MiningChain mc(TestNet());
  auto a = NewBlockTemplate(&mc.Chain(), &mc.Pool(), minerScript(), 1);
  auto b = NewBlockTemplate(&mc.Chain(), &mc.Pool(), minerScript(), 2);
  // Extra nonces 1 and 2 give different coinbases and so different merkle roots, which keeps each
  // search's header space apart.
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->Txs[0]->TxID(), b->Txs[0]->TxID());
  EXPECT_NE(a->Header.MerkleRoot, b->Header.MerkleRoot);
}

TEST(BlockTemplate, RefusesMissingChainOrScriptInThatOrder) {
  MiningChain mc(TestNet());
  struct Case {
    chain::Blockchain* bc;
    Bytes script;
    const char* want;
  } cases[] = {
      {nullptr, {}, "blockchain is nil"},
      {nullptr, minerScript(), "blockchain is nil"},
      {&mc.Chain(), {}, "coinbase script is empty"},
  };
  for (const auto& c : cases) {
    auto t = NewBlockTemplate(c.bc, &mc.Pool(), c.script, 0);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().Message(), c.want);
  }
  auto noPool = NewBlockTemplate(&mc.Chain(), nullptr, minerScript(), 0);
  // A null pool is allowed and yields a coinbase-only template.
  ASSERT_TRUE(noPool);
  EXPECT_EQ(noPool->Txs.size(), 1u);
}

// A chain whose harness miner owns mature coinbase outputs at heights 1..6 (the
// next block is at height 106) and immature ones above.
class Selection : public ::testing::Test {
 protected:
  // Per the fixture comment, tip 105: the next block is 106, so coinbases at heights 1 to 6 are
  // mature and higher ones are not.
  void SetUp() override { ASSERT_FALSE(mc.H().MineEmpty(105)); }

  Coin coin(uint64_t height) { return mc.H().CoinbaseCoin(height); }
  const TestKey& miner() { return mc.H().Miner(); }
  TxRef spend(const std::vector<Coin>& coins, int64_t out, const TestKey* signer = nullptr) {
    // Signed by the harness miner unless another signer is given, paying out to keyA.
    return mc.H().Spend(signer ? *signer : miner(), coins, {TxOutput{out, keyA.script}});
  }
  // A spend signed by the miner that pays no admin fee.
  TxRef spendWithoutAdmin(const Coin& c, int64_t out) {
    Transaction tx;
    tx.Inputs.push_back({c.outPoint, {}, 0xFFFFFFFF});
    tx.Outputs.push_back({out, keyA.script});
    // Signs the sighash of input 0 against the miner's script, so the signature is valid and only
    // the missing admin output is at fault.
    auto sig = crypto::Sign(miner().priv, chain::CalcSigHash(tx, 0, miner().script));
    tx.Inputs[0].ScriptSig = chain::BuildP2PKHScriptSig(*sig, miner().pub);
    return std::make_shared<const Transaction>(std::move(tx));
  }
  // The pool accepts every candidate here, whether or not it is valid on the chain.
  void pool(const TxRef& tx) { ASSERT_FALSE(mc.Pool().Add(tx)); }

  MiningChain mc{MainNet()};
  TestKey keyA = chain::testutil::MakeKey(0xA1);
  TestKey stranger = chain::testutil::MakeKey(0xB2);
};

TEST_F(Selection, TakesOnlyWhatTheNextBlockMayCarryAndTheBlockIsAccepted) {
  const TxRef parent = spend({coin(1)}, 49 * kCoin);  // fee: 1 coin less 20 atoms
  // Spends parent's output 0, which exists only in the pool.
  const TxRef child = mc.H().Spend(keyA, {Coin{{parent->TxID(), 0}, 49 * kCoin}}, {TxOutput{48 * kCoin, keyA.script}});
  const TxRef conflictA = spend({coin(5)}, 45 * kCoin);
  // Both spend coin(5); conflictA's larger total, 45 coins against 40, gets it selected first, so
  // conflictB then finds the output taken.
  const TxRef conflictB = spend({coin(5)}, 40 * kCoin);
  Transaction unknownTx = *spend({coin(6)}, kCoin);
  // Flipping one id byte leaves an input no output in the chain matches.
  unknownTx.Inputs[0].PreviousOutput.TxID[0] ^= 1;
  const struct {
    const char* name;
    TxRef tx;
  } refused[] = {
      {"spends a pooled output", child},
      {"outputs exceed inputs", spend({coin(2)}, 60 * kCoin)},
      {"immature coinbase", spend({coin(50)}, 10 * kCoin)},
      {"wrong signer", spend({coin(3)}, 30 * kCoin, &stranger)},
      {"no admin output", spendWithoutAdmin(coin(4), 20 * kCoin)},
      {"spends its input twice", spend({coin(6), coin(6)}, 35 * kCoin)},
      {"unknown input", std::make_shared<const Transaction>(unknownTx)},
      {"spends what a larger selected candidate spends", conflictB},
  };
  pool(parent);
  pool(conflictA);
  for (const auto& r : refused) pool(r.tx);

  auto t = NewBlockTemplate(&mc.Chain(), &mc.Pool(), minerScript(), 0);
  ASSERT_TRUE(t) << t.error().Message();
  // Coinbase, parent and conflictA only.
  ASSERT_EQ(t->Txs.size(), 3u);
  // Parent's 49 coins sort above conflictA's 45.
  EXPECT_EQ(t->Txs[1], parent);  // largest total output first
  EXPECT_EQ(t->Txs[2], conflictA);
  for (const auto& r : refused) {
    for (const TxRef& tx : t->Txs) EXPECT_NE(tx, r.tx) << r.name;
  }
  // The fees are paid to nobody: the coinbase claims the subsidy alone.
  int64_t claimed = 0;
  for (const auto& out : t->Txs[0]->Outputs) claimed += out.Value;
  // The coinbase's outputs add up to the height-106 subsidy and no more.
  EXPECT_EQ(claimed, chain::CalcBlockSubsidy(106, mc.H().Params()));

  primitives::Block block{t->Header, t->Txs};
  // MineBlock returns true once it has found a valid nonce.
  ASSERT_TRUE(consensus::MineBlock(std::stop_token(), block.Header));
  EXPECT_FALSE(mc.Chain().ProcessBlock(block));
}

TEST_F(Selection, LooksAtTheFirst2000CandidatesOnly) {
  // Junk candidates (unknown inputs) with larger total outputs sort first.
  auto addJunk = [&](int count, int from) {
    for (int i = from; i < from + count; ++i) {
      Transaction tx;
      Hash32 id{};
      // i spread over the first two bytes gives each of up to 65,536 junk candidates its own id.
      id[0] = static_cast<uint8_t>(i);
      id[1] = static_cast<uint8_t>(i >> 8);
      id[31] = 0xEE;
      tx.Inputs.push_back({{id, 0}, {}, 0xFFFFFFFF});
      // 1000 coins each sorts every junk candidate above good's one coin.
      tx.Outputs.push_back({1000 * kCoin, keyA.script});
      ASSERT_FALSE(mc.Pool().Add(std::make_shared<const Transaction>(std::move(tx))));
    }
  };
  const TxRef good = spend({coin(1)}, kCoin);
  pool(good);
  // 1999 junk plus good makes 2000 candidates, and good, last, is still examined.
  addJunk(1999, 0);
  auto t = NewBlockTemplate(&mc.Chain(), &mc.Pool(), minerScript(), 0);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->Txs.size(), 2u);
  EXPECT_EQ(t->Txs[1], good);

  // The 2000th junk pushes good to 2001st, past the limit, leaving only the coinbase.
  addJunk(1, 1999);
  t = NewBlockTemplate(&mc.Chain(), &mc.Pool(), minerScript(), 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Txs.size(), 1u);
}

// A clock whose seconds pass only when the template sleeps.
struct FakeClock {
  int64_t now = 0;
  int sleeps = 0;
  // The counter starts at 0 and only grows, so the default of -1 never raises stop.
  int stopAfter = -1;  // raise stop at this sleep
  std::stop_source stop;

  TemplateClock Clock() {
    return {[this] { return now; },
            [this](std::stop_token) {
              // On the stopAfter-th sleep, stop is raised and the clock does not advance.
              if (++sleeps == stopAfter) {
                stop.request_stop();
                return false;
              }
              // Each sleep that does not stop advances the clock one second.
              ++now;
              return true;
            }};
  }
};

TEST(BlockTemplate, TimestampFollowsTheClockAndWaitsOutTheFutureLimit) {
  MiningChain mc(TestNet());
  const int64_t tip = mc.Chain().BestHeader().Timestamp;
  const struct {
    const char* name;
    int64_t clockBehindTip;  // tip timestamp minus clock
    int64_t wantTimestamp;
    int wantSleeps;
  } cases[] = {
      {"clock after the tip", -50, tip + 50, 0},
      {"tip at the clock's second", 0, tip + 1, 0},
      {"tip just within the limit", 7199, tip + 1, 0},
      {"tip three hours ahead", 3 * 3600, tip + 1, 3601},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    clock.now = tip - c.clockBehindTip;
    auto t = newBlockTemplateWithClock(&mc.Chain(), &mc.Pool(), minerScript(), 0, clock.stop.get_token(),
                                       clock.Clock());
    ASSERT_TRUE(t) << t.error().Message();
    EXPECT_EQ(t->Header.Timestamp, c.wantTimestamp);
    EXPECT_EQ(clock.sleeps, c.wantSleeps);
    // Whatever the case, the chosen timestamp is never further ahead of the clock than the chain's
    // future limit.
    EXPECT_LE(t->Header.Timestamp, clock.now + chain::kMaxFutureBlockSeconds);
  }
}

TEST(BlockTemplate, StopEndsTheWaitForTheClock) {
  MiningChain mc(TestNet());
  FakeClock clock;
  clock.now = mc.Chain().BestHeader().Timestamp - 3 * 3600;
  // Three hours behind, the template must sleep; stop is raised at the third sleep.
  clock.stopAfter = 3;
  auto t = newBlockTemplateWithClock(&mc.Chain(), &mc.Pool(), minerScript(), 0, clock.stop.get_token(),
                                     clock.Clock());
  ASSERT_FALSE(t);
  EXPECT_TRUE(util::Is(t.error(), ErrTemplateStopped));
  // The wait ends on the very sleep that raised stop, with no further sleeps.
  EXPECT_EQ(clock.sleeps, 3);
}

}  // namespace
}  // namespace crvn::mining::testing

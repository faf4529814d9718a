// The payout sweeper: construction checks, which outputs a sweep takes, the
// sweep transaction itself, and the timer.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "chain/validation.h"
#include "consensus/pow.h"
#include "crypto/base58.h"
#include "mining/block_template.h"
#include "mining/payout_sweeper.h"
#include "mining/sweep_tx.h"
#include "mining_fixture.h"
#include "util/hex.h"

namespace crvn::mining::testing {
namespace {

using namespace std::chrono_literals;

// Atoms per coin: amounts below mix whole coins with atom-level fees.
constexpr int64_t kCoin = 100'000'000;

const TestKey& minerKey() {
  // Function-local static: the key is built once and shared by every test.
  static const TestKey key = chain::testutil::MakeKey(0x31);
  return key;
}
const TestKey& payee() {
  static const TestKey key = chain::testutil::MakeKey(0x32);
  return key;
}
// Version 50 is used with MainNet and 111 with TestNet in these tests.
std::string payeeAddr(uint8_t version = 50) { return crypto::Base58CheckEncode(version, payee().hash); }

util::Result<std::unique_ptr<PayoutSweeper>> make(MiningChain& mc, ByteSpan key, std::string dest,
                                                 int64_t threshold, int64_t fee = 1000,
                                                 std::chrono::milliseconds interval = 30s) {
  // Fee defaults to 1000 atoms and interval to 30 s unless a test passes others.
  return PayoutSweeper::NewPayoutSweeper(mc.Chain(), mc.Pool(), nullptr, key, std::move(dest), threshold, fee,
                                         interval);
}

TEST(PayoutSweeper, ConstructionChecksRunInOrder) {
  MiningChain mc(MainNet());
  const Bytes key31(31, 1);
  // A well-formed encoding whose payload is 21 bytes, one more than a hash160.
  const std::string addr21 = crypto::Base58CheckEncode(50, Bytes(21, 7));
  std::string badChecksum = payeeAddr();
  // Replacing the last character with a character guaranteed to differ keeps the decoding valid
  // but breaks the checksum.
  badChecksum.back() = badChecksum.back() == 'z' ? 'y' : 'z';
  const struct {
    const char* name;
    Bytes key;
    std::string dest;
    int64_t threshold;
    std::string want;
  } cases[] = {
      {"short key reported before the empty address", key31, "", 0, "payout: minerKey must be 32 bytes"},
      {"empty address before the threshold", Bytes(32, 1), "", 0, "payout: destAddr must be set"},
      {"zero threshold before the address form", Bytes(32, 1), addr21, 0, "payout: threshold must be positive"},
      {"negative threshold", Bytes(32, 1), payeeAddr(), -1, "payout: threshold must be positive"},
      {"21-byte payload", Bytes(32, 1), addr21, 1,
       "payout: invalid destAddr: expected 20-byte hash160, got 21 bytes"},
      {"bad checksum", Bytes(32, 1), badChecksum, 1,
       "payout: invalid destAddr: base58 decode: base58check: invalid checksum"},
  };
  for (const auto& c : cases) {
    // Each case is invalid in more than one way, so the message shows which check comes first.
    auto s = make(mc, c.key, c.dest, c.threshold);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().Message(), c.want) << c.name;
  }
  // The other network's address is accepted: only the payload counts.
  EXPECT_TRUE(make(mc, Bytes(32, 1), payeeAddr(111), 1));
}

TEST(PayoutSweeper, NegativeFeeAndNonPositiveIntervalGetDefaults) {
  MiningChain mc(MainNet());
  // A fee of -5 becomes 0 and a zero interval becomes 30 s.
  auto s = make(mc, minerKey().priv, payeeAddr(), 5, -5, 0ms);
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)->FeeAtoms(), 0);
  EXPECT_EQ((*s)->Interval(), 30s);
  ::testing::internal::CaptureStderr();
  (*s)->Start();
  (*s)->Stop();
  (*s)->Wait();
  const std::string out = ::testing::internal::GetCapturedStderr();
  // A threshold of 5 atoms prints as 0.00 CRVN: the coin figure in this line has two decimals.
  EXPECT_NE(out.find("[payout] sweeper started: dest=" + payeeAddr() +
                     " threshold=5 atoms (0.00 CRVN) interval=30s\n"),
            std::string::npos);
  // Stopped before its first interval: no check ran.
  EXPECT_NE(out.find("[payout] sweeper stopped\n"), std::string::npos);
  // Stopped before its first 30 s interval, so neither an error nor a sweep was logged.
  EXPECT_EQ(out.find("[payout] error"), std::string::npos);
  EXPECT_EQ(out.find("[payout] swept"), std::string::npos);
}

chain::UTXO out(uint8_t id, int64_t value, uint64_t height, bool coinbase) {
  chain::UTXO u;
  // Only the first id byte is set, which is enough to make each test output distinct.
  u.TxID[0] = id;
  u.Value = value;
  u.Height = height;
  u.IsCoinbase = coinbase;
  return u;
}

TEST(SpendableOutputs, LeavesOutImmatureCoinbasesAndPooledSpends) {
  const std::vector<chain::UTXO> listed{
      out(1, 10, 1, true),     // 100 deep at 101: spendable
      out(2, 20, 2, true),     // 99 deep: not yet
      out(3, 30, 100, false),  // an ordinary output needs no depth
      out(4, 40, 50, false),   // spent by a pooled transaction
      out(5, 50, 200, true),   // above the next height
  };
  // Marks listed[3]'s transaction at output 0 as spent by a pooled transaction.
  const std::unordered_set<primitives::OutPoint> pooled{{listed[3].TxID, 0}};
  // Next height 101: the coinbase at height 1 is 100 deep and may be spent, the one at height 2 is
  // 99 deep and may not.
  auto got = spendableOutputs(listed, 101, pooled);
  ASSERT_EQ(got.size(), 2u);
  // Outputs that survive keep their listed order.
  EXPECT_EQ(got[0], listed[0]);
  EXPECT_EQ(got[1], listed[2]);
}

// The whole spendable balance decides whether to sweep; the cap only decides how
// much one sweep takes. Outputs of 5, 9, 5, 1, 9 (29 in all), a cap of 3.
TEST(SweepInputs, BalanceDecidesAndTheCapKeepsTheLargest) {
  const std::vector<chain::UTXO> many{out(1, 5, 0, false), out(2, 9, 0, false), out(3, 5, 0, false),
                                      out(4, 1, 0, false), out(5, 9, 0, false)};
  struct Case {
    const char* name;
    int64_t threshold;
    size_t cap;
    std::vector<size_t> taken;  // indexes into many, in sweep order
  };
  const Case cases[] = {
      {"BelowTheThresholdNothing", 30, 3, {}},
      {"AllWhenUnderTheCap", 29, 5, {0, 1, 2, 3, 4}},
      {"LargestFirstEqualsInOrder", 10, 3, {1, 4, 0}},
      // The three largest make 23, below the threshold, yet the balance reaches it.
      {"BalanceReachesItThoughTheCappedPartDoesNot", 25, 3, {1, 4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case with threshold 25 sweeps because the whole balance, 29, reaches it, although the
    // three taken make only 23.
    const auto got = sweepInputs(many, c.threshold, c.cap);
    std::vector<chain::UTXO> want;
    for (size_t i : c.taken) want.push_back(many[i]);
    EXPECT_EQ(got, want);
  }
}

// The miner key owns two coinbase outputs, of 600 and 500 coins, at heights 1
// and 2; the rest of the chain pays someone else.
class WorkedExample : public ::testing::Test {
 protected:
  static chain::ChainParams params() {
    chain::ChainParams p = MainNet();
    // The subsidy is exactly 600 coins plus the admin fee, so the first MineCoinbaseTo fills it
    // and the 500-coin one stays within it.
    p.InitialReward = 600 * kCoin + p.AdminFeeAtoms;
    return p;
  }
  void SetUp() override {
    // These become the blocks at heights 1 and 2.
    a = mc.MineCoinbaseTo(minerKey().script, 600 * kCoin);
    b = mc.MineCoinbaseTo(minerKey().script, 500 * kCoin);
  }
  // A default threshold of 1000 coins needs both outputs (1100); the 600 alone is not enough.
  std::unique_ptr<PayoutSweeper> sweeper(int64_t threshold = 1000 * kCoin) {
    auto s = make(mc, minerKey().priv, payeeAddr(), threshold);
    EXPECT_TRUE(s) << s.error().Message();
    return std::move(*s);
  }
  // Mines the next block from a template and submits it; returns the refusal.
  util::Error mineTemplate() {
    // The coinbase pays key 0x77, the same key MineToOthers uses, so mining here adds nothing to
    // the sweeper's balance.
    auto t = NewBlockTemplate(&mc.Chain(), &mc.Pool(), chain::testutil::MakeKey(0x77).script, 0);
    if (!t) return t.error();
    primitives::Block block{t->Header, t->Txs};
    // A default stop token is never stopped, so the nonce search runs until it finds a block.
    consensus::MineBlock(std::stop_token(), block.Header);
    util::Error err = mc.Chain().ProcessBlock(block);
    // Accepted block transactions are dropped from the pool, as a pending sweep would be once
    // confirmed.
    if (!err) mc.Pool().RemoveBlock(block);
    return err;
  }

  MiningChain mc{params()};
  Coin a, b;
};

TEST_F(WorkedExample, SweepsBothOutputsOnceTheyMature) {
  auto s = sweeper();
  // At height 100 the next block (101) may spend the first output only: 600 coins.
  mc.MineToOthers(98);
  // With the tip at 100 the spendable 600 coins fall short of 1000, so the check succeeds without
  // pooling anything.
  ASSERT_FALSE(s->checkAndSweep());
  EXPECT_EQ(mc.Pool().Count(), 0u);

  // Tip 101: the next block, 102, may spend the height-2 output too, giving 1100 coins.
  mc.MineToOthers(1);
  ::testing::internal::CaptureStderr();
  ASSERT_FALSE(s->checkAndSweep());
  const std::string out = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(mc.Pool().Count(), 1u);
  const primitives::TxRef tx = mc.Pool().GetAll()[0];
  ASSERT_EQ(tx->Inputs.size(), 2u);
  ASSERT_EQ(tx->Outputs.size(), 2u);
  // 1100 coins is 110,000,000,000 atoms; less the 1000-atom fee and the 10-atom admin output that
  // leaves 109,999,998,990.
  EXPECT_EQ(tx->Outputs[0].Value, 109'999'998'990);
  EXPECT_EQ(tx->Outputs[0].ScriptPubKey, payee().script);
  EXPECT_EQ(tx->Outputs[1].Value, 10);
  EXPECT_EQ(tx->Outputs[1].ScriptPubKey, mc.H().Params().AdminScript());
  EXPECT_EQ(tx->Version, 1u);
  EXPECT_EQ(tx->LockTime, 0u);
  // The first 20 characters are not checked. The logged amount, 1099.99999000, is 1100 coins less
  // the 1000-atom fee only; the 10-atom admin output is not taken off it.
  EXPECT_EQ(out.substr(20), "[payout] swept 1099.99999000 CRVN (fee 0.00001000) \u2192 " + payeeAddr() +
                                "  tx=" + util::HexEncode(tx->TxID()) + "\n");
  // The sweep is valid against the chain at the next height.
  EXPECT_FALSE(chain::ValidateTx(*tx, mc.Chain().UTXOSet(), mc.Chain().BestHeight() + 1, mc.H().Params()));

  // While it waits in the pool no second sweep is built, even for a new output.
  mc.MineCoinbaseTo(minerKey().script, 300 * kCoin);
  // After 100 more blocks the new 300-coin output is mature, yet the sweep still waiting in the
  // pool blocks another.
  mc.MineToOthers(100);
  ASSERT_FALSE(s->checkAndSweep());
  EXPECT_EQ(mc.Pool().Count(), 1u);

  ASSERT_FALSE(mineTemplate());
  EXPECT_EQ(mc.Pool().Count(), 0u);
  // Once the sweep is mined and leaves the pool, the payee holds exactly the swept output.
  EXPECT_EQ(mc.Chain().UTXOSet().Balance(payee().hash), 109'999'998'990);
}

TEST_F(WorkedExample, OutputsAPooledTransactionSpendsDoNotCount) {
  // Tip 102 after the setup's two blocks: both miner outputs are now mature.
  mc.MineToOthers(100);
  // Someone else's transaction (not a sweep) already spends the 600-coin output.
  ASSERT_FALSE(mc.Pool().Add(mc.H().Spend(minerKey(), {a}, {{599 * kCoin, payee().script}})));
  auto s = sweeper(500 * kCoin);
  ASSERT_FALSE(s->checkAndSweep());
  ASSERT_EQ(mc.Pool().Count(), 2u);
  // The two spend different outputs, so one block accepts both.
  ASSERT_FALSE(mineTemplate());  // both spends fit in one block
  EXPECT_EQ(mc.Pool().Count(), 0u);
}

TEST(PayoutSweeper, TotalsTooSmallForTheFees) {
  const struct {
    const char* name;
    int64_t value;
    std::string want;
  } cases[] = {
      {"not above the network fee", 1000, "balance 1000 <= fee 1000, cannot sweep"},
      {"not above both fees", 1005, "build tx: balance 1005 insufficient to cover network fee 1000 + admin fee 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MiningChain mc(MainNet());
    mc.MineCoinbaseTo(minerKey().script, c.value);
    // 100 blocks on top make the coinbase output spendable.
    mc.MineToOthers(100);
    auto s = make(mc, minerKey().priv, payeeAddr(), 1);
    ASSERT_TRUE(s);
    util::Error err = (*s)->checkAndSweep();
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_EQ(mc.Pool().Count(), 0u);
  }
}

TEST(PayoutSweeper, WithoutAnAdminAddressTheSweepHasOneOutput) {
  MiningChain mc(TestNet());
  auto s = make(mc, minerKey().priv, payeeAddr(111), 1);
  ASSERT_TRUE(s);
  // Built directly from listed outputs the chain does not hold: 700 + 800 - 1000 fee = 500, with
  // no admin output on TestNet and inputs in the given order.
  auto tx = (*s)->buildSweepTx(std::vector<chain::UTXO>{out(1, 700, 1, false), out(2, 800, 1, false)},
                               minerKey().pub);
  ASSERT_TRUE(tx) << tx.error().Message();
  ASSERT_EQ((*tx)->Outputs.size(), 1u);
  EXPECT_EQ((*tx)->Outputs[0].Value, 500);
  EXPECT_EQ((*tx)->Inputs[0].PreviousOutput.TxID[0], 1);
  EXPECT_EQ((*tx)->Inputs[1].PreviousOutput.TxID[0], 2);
}

TEST(PayoutSweeper, TheTimerSweepsWithoutBeingAsked) {
  MiningChain mc(TestNet());
  mc.MineCoinbaseTo(minerKey().script, 50 * kCoin);
  mc.MineToOthers(100);
  // Threshold of one coin, fee of 1000 atoms, check every 50 ms.
  auto s = make(mc, minerKey().priv, payeeAddr(111), kCoin, 1000, 50ms);
  ASSERT_TRUE(s);
  ::testing::internal::CaptureStderr();
  (*s)->Start();
  // Waits at most 200 × 10 ms = 2 s for the timer to pool a sweep.
  for (int i = 0; i < 200 && mc.Pool().Count() == 0; ++i) std::this_thread::sleep_for(10ms);
  (*s)->Stop();
  (*s)->Wait();
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(mc.Pool().Count(), 1u);
  EXPECT_NE(out.find("interval=50ms"), std::string::npos);
  // 50 coins less the 1000-atom fee prints as 49.99999000.
  EXPECT_NE(out.find("[payout] swept 49.99999000 CRVN (fee 0.00001000)"), std::string::npos);
  EXPECT_NE(out.find("[payout] sweeper stopped"), std::string::npos);
}

}  // namespace
}  // namespace crvn::mining::testing

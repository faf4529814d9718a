/*
 * Checks how a bounded TxPool makes room for a newcomer by evicting the entries with the smallest
 * totals, from a table of cases sized in units of serialized bytes. Each case fills the pool, adds
 * one newcomer, and compares the error, the remaining totals in GetSorted order, and Count and
 * Size with the entries held. A second test checks that an evicted entry is gone from lookup and
 * removal and can be added again.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "mempool/errors.h"
#include "mempool/tx_pool.h"
#include "pool_txs.h"

namespace crvn::mempool {
namespace {

using testing::MakeSizedTx;
using testing::Totals;

// Sizes are counted in units of kUnit serialized bytes.
constexpr size_t kUnit = 120;

struct Sized {
  int64_t Total;
  size_t Units;
};

struct EvictionCase {
  const char* Name;
  // Passed to NewTxPool as a bound of 0 bytes.
  size_t BoundUnits;  // 0: unbounded
  std::vector<Sized> Pooled;
  Sized Newcomer;
  bool WantFull;
  std::vector<int64_t> WantTotals;  // remaining entries, largest total first
};

// With a 3-unit bound holding totals 10, 20 and 30, a 2-unit newcomer of total 25 evicts 10 and
// then 20, both smaller than 25, leaving 30 and 25; with total 15, the second victim 20 is not
// smaller, so the add is refused.
const EvictionCase kEvictionCases[] = {
    {"FitsWithoutEviction", 3, {{10, 1}, {20, 1}}, {5, 1}, false, {20, 10, 5}},
    {"EvictsOnlyTheSmallest", 3, {{10, 1}, {20, 1}, {30, 1}}, {15, 1}, false, {30, 20, 15}},
    {"EvictsSmallestInOrderUntilItFits", 3, {{10, 1}, {20, 1}, {30, 1}}, {25, 2}, false, {30, 25}},
    {"EvictsByTotalNotBySize", 3, {{10, 2}, {20, 1}}, {30, 2}, false, {30, 20}},
    {"NewcomerLargerThanAllEmptiesThePool", 3, {{10, 1}, {20, 1}, {30, 1}}, {40, 3}, false, {40}},
    {"RefusesEqualTotal", 3, {{10, 1}, {20, 1}, {30, 1}}, {10, 1}, true, {30, 20, 10}},
    {"RefusesSmallerTotal", 3, {{10, 1}, {20, 1}, {30, 1}}, {9, 1}, true, {30, 20, 10}},
    // The smallest entry could go but the second needed one carries more: nothing
    // is evicted.
    {"RefusesWhenAnyNeededVictimIsNotSmaller", 3, {{10, 1}, {20, 1}, {30, 1}}, {15, 2}, true,
     {30, 20, 10}},
    {"RefusesTransactionLargerThanTheBound", 3, {}, {1000, 4}, true, {}},
    {"UnboundedNeverEvicts", 0, {{10, 1}, {20, 1}, {30, 1}}, {1, 4}, false, {30, 20, 10, 1}},
};

class EvictionTest : public ::testing::TestWithParam<EvictionCase> {};

TEST_P(EvictionTest, KeepsLargestTotalsWithinBound) {
  const EvictionCase& c = GetParam();
  auto pool = TxPool::NewTxPool(c.BoundUnits * kUnit);
  // Rising tags give every transaction a distinct id, and the newcomer takes the next one.
  uint32_t tag = 1;
  // Every case's pooled units fit its bound, so these adds must all succeed.
  for (const Sized& s : c.Pooled) ASSERT_FALSE(pool->Add(MakeSizedTx(s.Total, tag++, s.Units * kUnit)));

  const util::Error err = pool->Add(MakeSizedTx(c.Newcomer.Total, tag, c.Newcomer.Units * kUnit));
  if (c.WantFull) {
    EXPECT_TRUE(util::Is(err, ErrMempoolFull)) << err.Message();
    // The exact message is checked as well as the error kind.
    EXPECT_EQ(err.Message(), "mempool full");
  } else {
    EXPECT_FALSE(err) << err.Message();
  }

  const auto entries = pool->GetSorted(2000);
  EXPECT_EQ(Totals(entries), c.WantTotals);
  EXPECT_EQ(pool->Count(), entries.size());
  size_t sum = 0;
  for (const auto& tx : entries) sum += tx->SerializedSize();
  EXPECT_EQ(pool->Size(), sum);
  // An unbounded pool has no size limit to check.
  if (c.BoundUnits != 0) {
    EXPECT_LE(pool->Size(), c.BoundUnits * kUnit);
  }
}

// Each instantiated test is suffixed with its case's Name.
INSTANTIATE_TEST_SUITE_P(Cases, EvictionTest, ::testing::ValuesIn(kEvictionCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An evicted entry is gone from every index: it can be looked up as absent and
// added again once there is room.
TEST(EvictionIndexTest, EvictedEntryIsFullyForgotten) {
  // Two units of room: the third add, total 30, must evict total 10, the smallest entry.
  auto pool = TxPool::NewTxPool(2 * kUnit);
  auto small = MakeSizedTx(10, 1, kUnit);
  ASSERT_FALSE(pool->Add(small));
  ASSERT_FALSE(pool->Add(MakeSizedTx(20, 2, kUnit)));
  auto big = MakeSizedTx(30, 3, kUnit);
  ASSERT_FALSE(pool->Add(big));
  EXPECT_FALSE(pool->Has(small->TxID()));
  EXPECT_EQ(pool->Get(small->TxID()), nullptr);
  EXPECT_FALSE(pool->Remove(small->TxID()));

  // Removing big frees one unit, so small fits again without evicting anything, leaving totals 20
  // and 10.
  ASSERT_TRUE(pool->Remove(big->TxID()));
  EXPECT_FALSE(pool->Add(small));
  EXPECT_EQ(Totals(pool->GetSorted(2000)), (std::vector<int64_t>{20, 10}));
}

}  // namespace
}  // namespace crvn::mempool

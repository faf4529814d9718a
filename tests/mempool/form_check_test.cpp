/*
 * Drives the pool's form checks through TxPool::Add with a table of built transactions and the
 * exact error text each must produce, and tests TotalOutput's saturating sum. Cases with several
 * faults pin the order of the rules: coinbase is reported before bad outputs, missing inputs
 * before missing outputs, and the lowest non-positive output index is the one named.
 */
#include "mempool/form_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "mempool/total_output.h"
#include "mempool/tx_pool.h"
#include "pool_txs.h"

namespace crvn::mempool {
namespace {

using primitives::kNullOutPoint;
using primitives::Transaction;
using primitives::TxRef;
using testing::PlainTx;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct FormCase {
  const char* Name;
  // Each case builds its transaction only when the test runs.
  std::function<TxRef()> Build;
  std::string Want;  // "" when the transaction is accepted
};

// Keeps PlainTx's outputs with the given values but replaces its inputs with one per outpoint,
// each with an empty script and sequence 0xFFFFFFFF.
TxRef withInputs(std::vector<primitives::OutPoint> prevs, std::vector<int64_t> values) {
  Transaction tx = PlainTx(values, 0);
  tx.Inputs.clear();
  for (const auto& prev : prevs) tx.Inputs.push_back({prev, {}, 0xFFFFFFFF});
  return std::make_shared<const Transaction>(std::move(tx));
}

// An outpoint other than kNullOutPoint, used wherever an ordinary input is needed.
const primitives::OutPoint kSpent{Hash32{1}, 0};

// Only the first input decides coinbase: kNullOutPoint in second place is accepted.
const FormCase kFormCases[] = {
    {"Null", [] { return TxRef(); }, "cannot add nil transaction"},
    {"Coinbase", [] { return withInputs({kNullOutPoint}, {50}); },
     "coinbase transactions cannot be added to the mempool"},
    {"NullOutPointFirstOfTwoInputs", [] { return withInputs({kNullOutPoint, kSpent}, {50}); },
     "coinbase transactions cannot be added to the mempool"},
    {"CoinbaseCheckedBeforeOutputs", [] { return withInputs({kNullOutPoint}, {0}); },
     "coinbase transactions cannot be added to the mempool"},
    {"NullOutPointSecondInputIsNoCoinbase", [] { return withInputs({kSpent, kNullOutPoint}, {50}); },
     ""},
    {"NoInputsNoOutputsReportsInputs", [] { return withInputs({}, {}); },
     "transaction has no inputs"},
    {"NoOutputs", [] { return withInputs({kSpent}, {}); }, "transaction has no outputs"},
    {"FirstNonPositiveIndexReported", [] { return withInputs({kSpent}, {5, 7, 0, -1}); },
     "transaction output has non-positive value at index 2"},
    {"ZeroAtIndexZero", [] { return withInputs({kSpent}, {0}); },
     "transaction output has non-positive value at index 0"},
    {"NegativeAtIndexTwelve",
     [] { return withInputs({kSpent}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, kMin}); },
     "transaction output has non-positive value at index 12"},
    {"SmallestPositiveValue", [] { return withInputs({kSpent}, {1}); }, ""},
};

class FormCheckTest : public ::testing::TestWithParam<FormCase> {};

// The pool's Add reports the form message unchanged and stores nothing on failure.
TEST_P(FormCheckTest, AddReportsFirstFailingRule) {
  const FormCase& c = GetParam();
  // A bound of 0 adds no size limit, so only form rules can refuse a transaction here.
  auto pool = TxPool::NewTxPool(0);
  const util::Error err = pool->Add(c.Build());
  if (c.Want.empty()) {
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(pool->Count(), 1u);
    return;
  }
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), c.Want);
  // A refused transaction leaves the pool empty in both count and bytes.
  EXPECT_EQ(pool->Count(), 0u);
  EXPECT_EQ(pool->Size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormCheckTest, ::testing::ValuesIn(kFormCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The sum clamps instead of overflowing: kMax - 1 plus 1 is exactly kMax, kMax plus 1 stays kMax,
// and kMin plus -1 stays kMin.
TEST(TotalOutputTest, SumsAndSaturates) {
  const struct {
    std::vector<int64_t> Values;
    int64_t Want;
  } cases[] = {
      {{}, 0},
      {{5, 7}, 12},
      {{kMax - 1, 1}, kMax},
      {{kMax, 1}, kMax},
      {{kMax, kMax, kMax}, kMax},
      {{kMin, -1}, kMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TotalOutput(PlainTx(c.Values, 0)), c.Want) << ::testing::PrintToString(c.Values);
  }
}

}  // namespace
}  // namespace crvn::mempool

/*
 * Exercises the transaction pool through its public calls only: adding, lookup by id, removal by
 * id and by block, byte accounting, and listing by total output. The fixture pools three
 * transactions whose totals (300, 50, 1000) differ from their insertion order, so a sorted listing
 * cannot pass by echoing insertion. Pointer equality on TxRef is used to check that the pool hands
 * back the very objects it was given. A separate test shows that the pool keeps two spends of one
 * output and removes by transaction id only.
 */
#include "mempool/tx_pool.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pool_txs.h"

namespace crvn::mempool {
namespace {

using primitives::Block;
using primitives::Transaction;
using primitives::TxRef;
using testing::MakeTx;
using testing::PlainTx;
using testing::Totals;

// Three pooled transactions with totals 300 (two outputs), 50 and 1000.
class TxPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Add returns an error that converts to true only when set, so a refusal of any of the three
    // ends the test here.
    for (const TxRef& tx : {a_, b_, c_}) ASSERT_FALSE(pool_->Add(tx));
  }

  std::unique_ptr<TxPool> pool_ = TxPool::NewTxPool(0);
  // Tags 1, 2 and 3 give the three transactions different ids; a_ totals 300 over two outputs.
  TxRef a_ = MakeTx({100, 200}, 1);
  TxRef b_ = MakeTx({50}, 2);
  TxRef c_ = MakeTx({1000}, 3);
};

TEST(EmptyTxPoolTest, ReportsNothing) {
  auto pool = TxPool::NewTxPool(0);
  EXPECT_EQ(pool->Count(), 0u);
  EXPECT_EQ(pool->Size(), 0u);
  EXPECT_TRUE(pool->GetAll().empty());
  // An empty pool gives an empty listing for a zero limit, a small limit and one far above its
  // size.
  for (size_t maxCount : {0u, 1u, 2000u}) EXPECT_TRUE(pool->GetSorted(maxCount).empty());
  const Hash32 id = MakeTx({1}, 1)->TxID();
  EXPECT_FALSE(pool->Has(id));
  EXPECT_EQ(pool->Get(id), nullptr);
  EXPECT_FALSE(pool->Remove(id));
}

TEST_F(TxPoolTest, GetSortedTakesLargestTotalsFirst) {
  const struct {
    size_t MaxCount;
    std::vector<int64_t> Want;
  } cases[] = {
      {2000, {1000, 300, 50}},
      {3, {1000, 300, 50}},
      {2, {1000, 300}},
      {0, {}},
  };
  for (const auto& c : cases) {
    // With three entries, a limit of 2000 or 3 yields all of them, 2 drops the smallest total
    // (50), and 0 yields none.
    EXPECT_EQ(Totals(pool_->GetSorted(c.MaxCount)), c.Want) << "maxCount " << c.MaxCount;
  }
}

// Entries are the caller's objects, never copies, through every read.
TEST_F(TxPoolTest, HandsOutTheAddedObjects) {
  EXPECT_EQ(pool_->Get(a_->TxID()), a_);
  // c_ has the largest total, 1000, so it comes first; comparing TxRefs compares the shared
  // objects, not their contents.
  EXPECT_EQ(pool_->GetSorted(1).front(), c_);
  std::vector<TxRef> all = pool_->GetAll();
  // GetAll promises no order, so both sides are sorted by pointer value before they are compared.
  std::sort(all.begin(), all.end());
  std::vector<TxRef> want{a_, b_, c_};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(all, want);
}

TEST_F(TxPoolTest, SizeIsSumOfSerializedLengths) {
  EXPECT_EQ(pool_->Size(), a_->Serialize().size() + b_->Serialize().size() + c_->Serialize().size());
  // Removing b_ must take exactly b_'s serialized length off the total.
  ASSERT_TRUE(pool_->Remove(b_->TxID()));
  EXPECT_EQ(pool_->Size(), a_->Serialize().size() + c_->Serialize().size());
}

TEST_F(TxPoolTest, DuplicateIsRefusedAndOriginalKept) {
  // An equal transaction in a different object has the same id.
  auto copy = std::make_shared<const Transaction>(*a_);
  const util::Error err = pool_->Add(copy);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "transaction already in mempool");
  EXPECT_EQ(pool_->Count(), 3u);
  // The refused copy has a_'s id, yet lookup still yields a_ itself.
  EXPECT_EQ(pool_->Get(a_->TxID()), a_);
}

TEST_F(TxPoolTest, RemoveDropsOneEntryOnce) {
  const Hash32 id = a_->TxID();
  EXPECT_TRUE(pool_->Remove(id));
  EXPECT_FALSE(pool_->Has(id));
  EXPECT_EQ(pool_->Get(id), nullptr);
  EXPECT_EQ(Totals(pool_->GetSorted(2000)), (std::vector<int64_t>{1000, 50}));
  EXPECT_FALSE(pool_->Remove(id));
  EXPECT_EQ(pool_->Count(), 2u);
  // The id may come back.
  EXPECT_FALSE(pool_->Add(a_));
  EXPECT_EQ(pool_->Count(), 3u);
}

TEST_F(TxPoolTest, RemoveBlockOfUnrelatedTransactionsChangesNothing) {
  const size_t size = pool_->Size();
  Block block;
  // Tags 90 and 91 give ids the pool does not hold; these and an empty block must leave both count
  // and size unchanged.
  block.Txs = {MakeTx({7}, 90), MakeTx({8}, 91)};
  pool_->RemoveBlock(block);
  pool_->RemoveBlock(Block{});
  EXPECT_EQ(pool_->Count(), 3u);
  EXPECT_EQ(pool_->Size(), size);
}

// The pool does not look at what a transaction spends: two spends of one output are
// both kept, and a block confirming one leaves the other pooled.
TEST(TxPoolConflictTest, BlockRemovesOnlyItsOwnTransaction) {
  auto pool = TxPool::NewTxPool(0);
  TxRef first = MakeTx({10}, 5);
  // Both use tag 5 and so spend the same previous output, but their output values differ, which
  // gives them different ids.
  TxRef second = MakeTx({11}, 5);  // same input, different output
  ASSERT_EQ(first->Inputs[0].PreviousOutput, second->Inputs[0].PreviousOutput);
  ASSERT_FALSE(pool->Add(first));
  ASSERT_FALSE(pool->Add(second));
  EXPECT_EQ(pool->Count(), 2u);

  Transaction coinbase = PlainTx({50}, 0);
  // The null outpoint makes this a coinbase-like transaction that was never pooled, so the block
  // holds one entry the pool lacks.
  coinbase.Inputs[0].PreviousOutput = primitives::kNullOutPoint;
  Block block;
  // A fresh copy of *first: removal has to match it by id, not by pointer.
  block.Txs = {std::make_shared<const Transaction>(coinbase),
               std::make_shared<const Transaction>(*first)};
  pool->RemoveBlock(block);

  EXPECT_FALSE(pool->Has(first->TxID()));
  EXPECT_TRUE(pool->Has(second->TxID()));
  EXPECT_EQ(pool->Count(), 1u);
  EXPECT_EQ(pool->Size(), second->SerializedSize());
}

}  // namespace
}  // namespace crvn::mempool

/*
 * Stresses one bounded TxPool from four threads: two adders, one remover that also removes by
 * block, and a reader that takes sorted snapshots until the others finish. The transactions are
 * all built before the threads start, so the threads share only the pool and the read-only
 * batches. At the end, Count, Size, Get and GetSorted are compared with GetAll.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "mempool/errors.h"
#include "mempool/tx_pool.h"
#include "pool_txs.h"

namespace crvn::mempool {
namespace {

using primitives::TxRef;
using testing::MakeSizedTx;
using testing::Totals;

constexpr size_t kUnit = 100;
// 600 transactions of 100 or 200 bytes far exceed 2000 bytes, so the adders keep forcing eviction
// or refusal.
constexpr size_t kBound = 20 * kUnit;
constexpr int kPerAdder = 300;

size_t sizeOf(const std::vector<TxRef>& txs) {
  size_t sum = 0;
  for (const TxRef& tx : txs) sum += tx->SerializedSize();
  return sum;
}

// Two adders, a remover and a reader share a small bounded pool. Every snapshot a
// reader takes must be ordered and within the bound, and at the end the tracked
// Count and Size must match the entries actually held.
TEST(TxPoolConcurrencyTest, CountAndSizeStayConsistent) {
  auto pool = TxPool::NewTxPool(kBound);
  std::vector<std::vector<TxRef>> batches(2);
  for (int a = 0; a < 2; ++a) {
    for (int i = 0; i < kPerAdder; ++i) {
      const uint32_t tag = static_cast<uint32_t>(a * kPerAdder + i);
      // Spreads totals over 1..1000 and alternates sizes; tag 1 gives total 1 + 7919 % 1000 = 920,
      // and size 2 units, 200 bytes.
      const int64_t total = 1 + (tag * 7919) % 1000;
      batches[a].push_back(MakeSizedTx(total, tag, (1 + tag % 2) * kUnit));
    }
  }

  std::atomic<int> unexpectedErrors{0};
  std::atomic<int> badSnapshots{0};
  std::atomic<bool> addersDone{false};
  std::vector<std::thread> threads;
  for (int a = 0; a < 2; ++a) {
    threads.emplace_back([&, a] {
      for (const TxRef& tx : batches[a]) {
        const util::Error err = pool->Add(tx);
        // Refusal as full is expected under this bound; any other error is counted.
        if (err && !util::Is(err, ErrMempoolFull)) ++unexpectedErrors;
      }
    });
  }
  threads.emplace_back([&] {
    // Every third transaction of batch 0 is removed by id and of batch 1 through a one-transaction
    // block. This may run before or after the add, so the results are not checked.
    for (int i = 0; i < kPerAdder; i += 3) {
      pool->Remove(batches[0][i]->TxID());
      primitives::Block block;
      block.Txs = {batches[1][i]};
      pool->RemoveBlock(block);
    }
  });
  std::thread reader([&] {
    while (!addersDone.load()) {
      const std::vector<TxRef> sorted = pool->GetSorted(2000);
      const std::vector<int64_t> totals = Totals(sorted);
      // GetSorted lists the largest total first, so read backwards the totals must be ascending.
      if (!std::is_sorted(totals.rbegin(), totals.rend()) || sizeOf(sorted) > kBound) ++badSnapshots;
      // The results are discarded; these calls only run lookups concurrently with writers.
      for (const TxRef& tx : sorted) pool->Has(tx->TxID());
      pool->Count();
      pool->Size();
    }
  });
  for (std::thread& t : threads) t.join();
  // Set only after the adders and the remover have all been joined.
  addersDone = true;
  reader.join();

  EXPECT_EQ(unexpectedErrors.load(), 0);
  EXPECT_EQ(badSnapshots.load(), 0);
  const std::vector<TxRef> all = pool->GetAll();
  EXPECT_EQ(pool->Count(), all.size());
  EXPECT_EQ(pool->Size(), sizeOf(all));
  EXPECT_LE(pool->Size(), kBound);
  for (const TxRef& tx : all) EXPECT_EQ(pool->Get(tx->TxID()), tx);
  EXPECT_EQ(pool->GetSorted(2000).size(), all.size());
}

}  // namespace
}  // namespace crvn::mempool

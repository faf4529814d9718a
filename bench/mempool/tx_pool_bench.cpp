// GetSorted(2000) and Size on a large pool, each beside the straightforward version
// (collect every entry and sort by total output; serialize every entry and add up).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "mempool/total_output.h"
#include "mempool/tx_pool.h"

namespace crvn::mempool {
namespace {

using primitives::Transaction;
using primitives::TxRef;

std::vector<TxRef> makeTxs(size_t n) {
  std::vector<TxRef> txs;
  txs.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Transaction tx;
    Hash32 prev;
    prev.fill(0x22);
    tx.Inputs.push_back({{prev, static_cast<uint32_t>(i)}, Bytes(107, 0x5A), 0xFFFFFFFF});
    tx.Outputs.push_back({static_cast<int64_t>(1 + (i * 2654435761u) % 100'000'000), Bytes(25, 0x76)});
    tx.Outputs.push_back({1000, Bytes(25, 0x76)});
    txs.push_back(std::make_shared<const Transaction>(std::move(tx)));
  }
  return txs;
}

struct Pool {
  explicit Pool(size_t n) : txs(makeTxs(n)), pool(TxPool::NewTxPool(0)) {
    for (const TxRef& tx : txs) (void)pool->Add(tx);
  }
  std::vector<TxRef> txs;
  std::unique_ptr<TxPool> pool;
};

const Pool& shared(size_t n) {
  static const Pool pool(n);
  return pool;
}

constexpr size_t kEntries = 50'000;

void BM_GetSorted2000(benchmark::State& state) {
  const Pool& p = shared(kEntries);
  for (auto _ : state) benchmark::DoNotOptimize(p.pool->GetSorted(2000));
}

// Baseline: one record per entry with its total, a full sort, then the first 2000.
void BM_GetSorted2000_FullSort(benchmark::State& state) {
  const Pool& p = shared(kEntries);
  for (auto _ : state) {
    std::vector<TxRef> all = p.pool->GetAll();
    std::vector<std::pair<int64_t, TxRef>> withTotal;
    withTotal.reserve(all.size());
    for (TxRef& tx : all) withTotal.emplace_back(TotalOutput(*tx), std::move(tx));
    std::sort(withTotal.begin(), withTotal.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<TxRef> out;
    const size_t n = std::min<size_t>(2000, withTotal.size());
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(withTotal[i].second);
    benchmark::DoNotOptimize(out);
  }
}

void BM_Size(benchmark::State& state) {
  const Pool& p = shared(kEntries);
  for (auto _ : state) benchmark::DoNotOptimize(p.pool->Size());
}

// Baseline: serialize every entry and add up the lengths.
void BM_Size_Reserialize(benchmark::State& state) {
  const Pool& p = shared(kEntries);
  for (auto _ : state) {
    size_t sum = 0;
    for (const TxRef& tx : p.pool->GetAll()) sum += tx->Serialize().size();
    benchmark::DoNotOptimize(sum);
  }
}

// Add into a full bounded pool, each add evicting the smallest entry.
void BM_AddEvicting(benchmark::State& state) {
  const std::vector<TxRef> txs = makeTxs(20'000);
  std::vector<TxRef> sorted = txs;
  std::sort(sorted.begin(), sorted.end(),
            [](const TxRef& a, const TxRef& b) { return TotalOutput(*a) < TotalOutput(*b); });
  const size_t bound = 10'000 * txs.front()->SerializedSize();
  size_t i = 0;
  std::unique_ptr<TxPool> pool;
  for (auto _ : state) {
    if (i % sorted.size() == 0) {
      state.PauseTiming();
      pool = TxPool::NewTxPool(bound);
      for (size_t k = 0; k < 10'000; ++k) (void)pool->Add(sorted[k]);
      i = 10'000;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(pool->Add(sorted[i++]));
  }
}

BENCHMARK(BM_GetSorted2000);
BENCHMARK(BM_GetSorted2000_FullSort);
BENCHMARK(BM_Size);
BENCHMARK(BM_Size_Reserialize);
BENCHMARK(BM_AddEvicting);

}  // namespace
}  // namespace crvn::mempool

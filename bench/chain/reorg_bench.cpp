// A reorganisation of 100 blocks of 100 signed transactions each (the main chain's
// 100 blocks taken off with their undo records, a competing branch of 101 put on
// with full validation) beside connecting the same 101 branch blocks on a fresh
// store, in the same run.

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/support/bench_chain.h"
#include "chain/validation.h"

namespace {

using namespace crvn;
using bench::BenchChain;
using primitives::Block;
using primitives::OutPoint;
using primitives::Transaction;
using Clock = std::chrono::steady_clock;

constexpr int kDepth = 100;        // main-chain blocks taken off
constexpr int kTxsPerBlock = 100;  // one-input spends per block

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void submitAll(BenchChain& chain, const std::vector<Block>& blocks) {
  for (const auto& b : blocks) {
    if (chain.Chain().ProcessBlock(b)) std::abort();
  }
}

// A branch of count blocks on the tip of chain, block i spending the 100 outputs
// of fanOuts[i] (paying value each); submitted to chain as it is built.
std::vector<Block> buildBranch(BenchChain& chain, const std::vector<Hash32>& fanOuts, int count,
                               int64_t value) {
  std::vector<Block> blocks;
  for (int b = 0; b < count; ++b) {
    std::vector<Transaction> txs;
    for (int i = 0; i < kTxsPerBlock; ++i) {
      txs.push_back(chain.Spend({OutPoint{fanOuts[b], static_cast<uint32_t>(i)}}, 1, value));
    }
    blocks.push_back(chain.Extend(std::move(txs)));
  }
  return blocks;
}

void Reorg_100Blocks(benchmark::State& state) {
  const auto params = chain::TestNetParams();
  // The common base: matured coinbases, then one fan-out of 100 outputs per
  // branch block, every one of them funding both branches.
  BenchChain main(params);
  std::vector<Block> base;
  for (int i = 0; i < 100 + kDepth + 1; ++i) base.push_back(main.Extend({}));
  const int64_t each = chain::CalcBlockSubsidy(1, params) / kTxsPerBlock - 1000;
  std::vector<Transaction> fanOutTxs;
  std::vector<Hash32> fanOuts;
  for (int b = 0; b <= kDepth; ++b) {
    fanOutTxs.push_back(main.Spend({OutPoint{base[b].Txs[0]->TxID(), 0}}, kTxsPerBlock, each));
    fanOuts.push_back(fanOutTxs.back().TxID());
  }
  base.push_back(main.Extend(std::move(fanOutTxs)));

  // The competing branch is built on a copy of the base, so its blocks are never
  // seen by the main chain before the measured run.
  BenchChain other(params);
  submitAll(other, base);
  const std::vector<Block> branch = buildBranch(other, fanOuts, kDepth + 1, each - 200);
  buildBranch(main, fanOuts, kDepth, each - 100);

  double reorgSeconds = 0, connectSeconds = 0;
  for (auto _ : state) {
    BenchChain fresh(params);
    submitAll(fresh, base);
    auto start = Clock::now();
    submitAll(fresh, branch);
    connectSeconds = secondsSince(start);

    start = Clock::now();
    submitAll(main, branch);
    reorgSeconds = secondsSince(start);
    if (main.Chain().BestHash() != branch.back().Header.Hash()) std::abort();
  }
  state.counters["reorg_ms"] = reorgSeconds * 1000;
  state.counters["connect_ms"] = connectSeconds * 1000;
  state.counters["reorg/connect"] = reorgSeconds / connectSeconds;
}
BENCHMARK(Reorg_100Blocks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

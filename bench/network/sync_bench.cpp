// Block sync over the network beside local block acceptance of the same blocks, in
// the same run: a fresh node fetches a prepared chain from one peer on loopback.
// Once with coinbase-only blocks and once with blocks of 100 signed transactions.
// The local baseline reads each block from a store and accepts it; the rate of
// ProcessBlock alone, on blocks already decoded in memory, is shown beside it.

#include <benchmark/benchmark.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "bench/support/bench_chain.h"
#include "primitives/block.h"
#include "chain/validation.h"
#include "mempool/tx_pool.h"
#include "network/server.h"
#include "util/log.h"

namespace {

using namespace crvn;
using bench::BenchChain;
using primitives::Block;
using primitives::OutPoint;
using primitives::Transaction;
using Clock = std::chrono::steady_clock;

int envOr(const char* name, int fallback) {
  const char* env = std::getenv(name);
  return env ? std::max(1, std::atoi(env)) : fallback;
}

// Builds `blocks` blocks on a fresh testnet chain. With txsPerBlock > 0, every
// block from 102 on also carries a fan-out of an old coinbase into txsPerBlock
// outputs and txsPerBlock one-input spends of the previous fan-out's outputs.
std::vector<Block> prepareChain(BenchChain& source, int blocks, int txsPerBlock) {
  std::vector<Block> out;
  out.reserve(blocks);
  const int64_t subsidy = chain::CalcBlockSubsidy(1, source.Params());
  const int64_t each = txsPerBlock > 0 ? subsidy / txsPerBlock : 0;
  Hash32 lastFanOut{};
  bool haveFanOut = false;
  for (int h = 1; h <= blocks; ++h) {
    std::vector<Transaction> txs;
    if (txsPerBlock > 0 && h > 101) {
      if (haveFanOut) {
        for (int i = 0; i < txsPerBlock; ++i) {
          txs.push_back(source.Spend({OutPoint{lastFanOut, static_cast<uint32_t>(i)}}, 1, each));
        }
      }
      // The coinbase of block h - 101 has matured.
      const Hash32 coinbase = out[h - 102].Txs[0]->TxID();
      Transaction fanOut = source.Spend({OutPoint{coinbase, 0}}, txsPerBlock, each);
      lastFanOut = fanOut.TxID();
      haveFanOut = true;
      txs.push_back(std::move(fanOut));
    }
    out.push_back(source.Extend(std::move(txs)));
  }
  return out;
}

// Accepts the blocks in memory, already decoded: ProcessBlock alone.
double acceptDecoded(const std::vector<Block>& blocks, const chain::ChainParams& params) {
  BenchChain local(params);
  const auto start = Clock::now();
  for (const auto& block : blocks) {
    if (local.Chain().ProcessBlock(block)) std::abort();
  }
  return blocks.size() / std::chrono::duration<double>(Clock::now() - start).count();
}

// Accepts the blocks read from the source's store, as an import from local disk
// would: each block is read by height, decoded and handed to ProcessBlock.
double acceptFromStore(chain::Blockchain& source, size_t blocks, const chain::ChainParams& params) {
  BenchChain local(params);
  const auto start = Clock::now();
  for (uint64_t height = 1; height <= blocks; ++height) {
    auto hash = source.GetBlockHashAtHeight(height);
    if (!hash) std::abort();
    auto bytes = source.GetBlockBytes(*hash);
    if (!bytes) std::abort();
    auto block = primitives::DeserializeBlock(*bytes);
    if (!block || local.Chain().ProcessBlock(*block)) std::abort();
  }
  return blocks / std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double syncOverNetwork(BenchChain& source, size_t blocks) {
  boost::asio::io_context ioc;
  auto work = boost::asio::make_work_guard(ioc);
  std::vector<std::jthread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&] { ioc.run(); });

  BenchChain fresh(source.Params());
  auto sourcePool = mempool::TxPool::NewTxPool(0);
  auto freshPool = mempool::TxPool::NewTxPool(0);
  auto serving = std::make_unique<network::PeerServer>(ioc, source.Chain(), *sourcePool, source.Params());
  auto syncing = std::make_unique<network::PeerServer>(ioc, fresh.Chain(), *freshPool, fresh.Params());
  if (serving->Start("127.0.0.1:0") || syncing->Start("127.0.0.1:0")) std::abort();
  const auto start = Clock::now();
  if (syncing->ConnectPeer("127.0.0.1:" + std::to_string(serving->ListenPort()))) std::abort();
  const auto deadline = start + std::chrono::minutes(10);
  while (fresh.Chain().BestHeight() < blocks && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double rate = fresh.Chain().BestHeight() / std::chrono::duration<double>(Clock::now() - start).count();
  syncing->Stop();
  serving->Stop();
  work.reset();
  ioc.stop();
  threads.clear();
  return rate;
}

void Sync(benchmark::State& state) {
  const int txsPerBlock = static_cast<int>(state.range(0));
  const int blocks = envOr("CRVN_SYNC_BLOCKS", 5000);
  // Rounds alternate the three measurements, and each figure is the median of its
  // rounds (a ratio, of the per-round ratios), so a burst of load on this shared
  // machine moves no single figure far. Short runs take more rounds.
  const int rounds = envOr("CRVN_SYNC_ROUNDS", static_cast<int>(state.range(1)));
  BenchChain source(chain::TestNetParams());
  const std::vector<Block> prepared = prepareChain(source, blocks, txsPerBlock);
  // The nodes' own log lines would swamp the report: keep them out of it.
  std::fflush(stderr);
  const int savedErr = dup(2);
  if (std::getenv("CRVN_BENCH_LOGS") == nullptr && std::freopen("/dev/null", "w", stderr) == nullptr) {
    std::abort();
  }
  std::vector<double> fromStore, decoded, net, syncToLocal, syncToDecoded;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      fromStore.push_back(acceptFromStore(source.Chain(), prepared.size(), source.Params()));
      decoded.push_back(acceptDecoded(prepared, source.Params()));
      net.push_back(syncOverNetwork(source, prepared.size()));
      // Each round's ratio compares measurements taken a moment apart.
      syncToLocal.push_back(net.back() / fromStore.back());
      syncToDecoded.push_back(net.back() / decoded.back());
    }
  }
  std::fflush(stderr);
  dup2(savedErr, 2);
  close(savedErr);
  state.counters["local_blocks/s"] = median(fromStore);
  state.counters["process_only_blocks/s"] = median(decoded);
  state.counters["sync_blocks/s"] = median(net);
  state.counters["sync/local"] = median(syncToLocal);
  state.counters["sync/process_only"] = median(syncToDecoded);
}
// Arguments: transactions per block, rounds.
BENCHMARK(Sync)->Args({0, 5})->Args({100, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// Block sync over the network beside local block acceptance of the same blocks, in
// the same run: a fresh node fetches a prepared chain from one peer on loopback.
// Once with coinbase-only blocks and once with blocks of 100 signed transactions.

#include <benchmark/benchmark.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "bench/support/bench_chain.h"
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

int chainLength() {
  const char* env = std::getenv("CRVN_SYNC_BLOCKS");
  return env ? std::atoi(env) : 5000;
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

double acceptLocally(const std::vector<Block>& blocks, const chain::ChainParams& params) {
  BenchChain local(params);
  const auto start = Clock::now();
  for (const auto& block : blocks) {
    if (local.Chain().ProcessBlock(block)) std::abort();
  }
  return blocks.size() / std::chrono::duration<double>(Clock::now() - start).count();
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
  const int blocks = chainLength();
  BenchChain source(chain::TestNetParams());
  const std::vector<Block> prepared = prepareChain(source, blocks, txsPerBlock);
  // The nodes' own log lines would swamp the report: keep them out of it.
  std::fflush(stderr);
  const int savedErr = dup(2);
  if (std::getenv("CRVN_BENCH_LOGS") == nullptr && std::freopen("/dev/null", "w", stderr) == nullptr) {
    std::abort();
  }
  double local = 0, net = 0;
  for (auto _ : state) {
    local = acceptLocally(prepared, source.Params());
    net = syncOverNetwork(source, prepared.size());
  }
  std::fflush(stderr);
  dup2(savedErr, 2);
  close(savedErr);
  state.counters["local_blocks/s"] = local;
  state.counters["sync_blocks/s"] = net;
  state.counters["sync/local"] = net / local;
}
BENCHMARK(Sync)->Arg(0)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

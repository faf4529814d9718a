/*
 * Runs a miner's lifecycle: Start launches one jthread per mining thread, an optional GPU task and
 * a hash-rate task, while Stop only requests an end and Wait joins. All three take runMu_, so
 * tasks_ and running_ change under one lock. Mining threads add to totalHashes_ through
 * creditHashes, and the hash-rate task samples that counter once a second into hashRate_. Start,
 * Stop and Wait must not be called from a mining thread, since they may join the caller.
 */
#include "mining/cpu_miner.h"

#include <algorithm>
#include <chrono>

#include "crypto/base58.h"
#include "crypto/keys.h"
#include "mining/stop_wait.h"
#include "util/log.h"

namespace crvn::mining {

// The key bytes are copied into coinbaseKey_; threads is clamped, so 0 becomes 1 and 5000 becomes
// 1024.
CpuMiner::CpuMiner(chain::Blockchain& bc, mempool::TxPool& pool, ByteSpan coinbaseKey, int64_t threads,
                   network::PeerServer* peerSrv)
    : bc_(bc),
      pool_(pool),
      coinbaseKey_(coinbaseKey.begin(), coinbaseKey.end()),
      threads_(static_cast<int>(std::clamp<int64_t>(threads, 1, kMaxThreads))),
      peerSrv_(peerSrv) {}

std::unique_ptr<CpuMiner> CpuMiner::NewCpuMiner(chain::Blockchain& bc, mempool::TxPool& pool,
                                                ByteSpan coinbaseKey, int64_t threads,
                                                network::PeerServer* peerSrv) {
  return std::make_unique<CpuMiner>(bc, pool, coinbaseKey, threads, peerSrv);
}

CpuMiner::~CpuMiner() {
  Stop();
  Wait();
}

void CpuMiner::Start() {
  std::lock_guard lock(runMu_);
  // exchange returns the previous flag, so a second Start while running returns here without
  // launching anything.
  if (running_.exchange(true)) return;
  // Destroying each jthread requests stop and joins it, so a Start right after Stop blocks here,
  // under runMu_, until the old run's threads end.
  tasks_.clear();  // the previous run's threads were asked to stop; wait for them
  totalHashes_ = 0;
  hashRate_ = 0;
  util::Log("[miner] starting {} mining thread(s)", threads_);
  for (int t = 0; t < threads_; ++t) {
    tasks_.emplace_back([this, t](std::stop_token stop) { runMiningThread(stop, t); });
  }
  // This task takes no stop token; it only logs and returns.
  if (gpu_) tasks_.emplace_back([this] { gpuLoop(); });
  tasks_.emplace_back([this](std::stop_token stop) { hashrateLoop(stop); });
}

void CpuMiner::Stop() {
  std::lock_guard lock(runMu_);
  if (!running_.exchange(false)) return;
  // Only requests the stop; the threads are joined later by Wait, the destructor or the next
  // Start.
  for (auto& task : tasks_) task.request_stop();
}

void CpuMiner::Wait() {
  std::lock_guard lock(runMu_);
  tasks_.clear();  // each jthread asks its task to stop, then joins it
}

util::Result<std::string> CpuMiner::CoinbaseAddress() const {
  auto pub = crypto::PubKeyFromPrivKey(coinbaseKey_);
  if (!pub) return pub.error();
  return crypto::PubKeyToAddress(*pub, bc_.Params().AddressVersion);
}

// The deadline moves by exactly one second from the previous one rather than from now, so late
// wakeups do not drift the schedule; totals 1000 then 4500 give a rate of 3500.
void CpuMiner::hashrateLoop(std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  int64_t last = 0;
  auto tick = Clock::now();
  for (;;) {
    tick += std::chrono::seconds(1);
    if (!SleepUntilUnlessStopped(stop, tick)) return;
    const int64_t total = totalHashes_.load();
    hashRate_.store(total - last);
    last = total;
  }
}

void CpuMiner::gpuLoop() {
  util::Log("[miner] --gpu set but this build has no CUDA support \u2014 staying CPU-only");
  util::Log("[miner] for GPU mining, build the kernel in src/mining/cuda, then rebuild corvaned with the gpu build tag");
}

void CpuMiner::creditHashes(uint64_t count) {
  // Relaxed order is enough because the counter publishes no other data.
  totalHashes_.fetch_add(static_cast<int64_t>(count), std::memory_order_relaxed);
}

}  // namespace crvn::mining

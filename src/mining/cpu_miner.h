#pragma once
// CpuMiner: mines blocks on the node's own chain with one thread per configured
// CPU thread, hands each found block to the chain and announces it to peers.
//
// Thread t of T searches the templates with extra nonces t, t + T, t + 2T, ...,
// so no two searches of one run share a header. A search ends when it finds a
// block, when the miner stops, or when the chain's tip moves (a fresh template is
// built then). Hashes are credited about four times a second during a search, and
// a one-second task turns them into HashRate.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "chain/blockchain.h"
#include "mempool/tx_pool.h"
#include "mining/block_template.h"
#include "network/server.h"
#include "util/bytes.h"
#include "util/result.h"

namespace crvn::mining {

class CpuMiner {
 public:
  // How a mining thread gets the template of its next search; the default calls
  // NewBlockTemplate with the miner's script and the given extra nonce.
  static constexpr int kMaxThreads = 1024;

  using TemplateSource =
      std::function<util::Result<BlockTemplate>(int thread, uint64_t extraNonce, std::stop_token stop)>;

  // A miner paying its rewards to the P2PKH script of coinbaseKey's public key.
  // threads below 1 count as 1 and above kMaxThreads as kMaxThreads; peerSrv may be null (found blocks are then not
  // announced). A key that gives no public key is reported by each mining thread
  // when it starts (the node checks the key before it creates the miner).
  CpuMiner(chain::Blockchain& bc, mempool::TxPool& pool, ByteSpan coinbaseKey, int64_t threads,
           network::PeerServer* peerSrv);
  static std::unique_ptr<CpuMiner> NewCpuMiner(chain::Blockchain& bc, mempool::TxPool& pool,
                                               ByteSpan coinbaseKey, int64_t threads,
                                               network::PeerServer* peerSrv);
  // Stops the miner and waits for its threads.
  ~CpuMiner();
  CpuMiner(const CpuMiner&) = delete;
  CpuMiner& operator=(const CpuMiner&) = delete;

  // Whether Start also runs the GPU task (which, in this build, only says that no
  // GPU support is compiled in). Read by Start only.
  void SetGPU(bool enabled) { gpu_ = enabled; }

  // Replaces how templates are built; call before Start. Tests use it to watch
  // or shape the templates.
  void SetTemplateSource(TemplateSource source) { source_ = std::move(source); }

  // Starts the mining threads and the hash-rate task with fresh counters; no
  // effect while running. A run after Stop first waits for the old run's threads.
  void Start();

  // Asks every task of the run to end and returns at once; no effect when not
  // running. Each mining thread ends at its next look at the request.
  void Stop();

  // Asks the last run's tasks to end, as Stop does, and waits until they have.
  void Wait();

  // True between Start and Stop (false also after a thread failed to derive the
  // public key). Safe from any thread; the RPC server reads it.
  bool IsRunning() const { return running_.load(); }

  // Hashes credited during the last one-second tick of the hash-rate task; keeps
  // its last value after Stop. Safe from any thread; the RPC server reads it.
  int64_t HashRate() const { return hashRate_.load(); }

  // Hashes credited since the last Start.
  int64_t TotalHashes() const { return totalHashes_.load(); }

  // Number of mining threads a run starts (at least 1).
  int Threads() const { return threads_; }

  // The miner's address on the chain's network; fails with the key's error when
  // the key gives no public key.
  util::Result<std::string> CoinbaseAddress() const;

 private:
  enum class SearchEnd { Found, Abandoned };

  void mineLoop(std::stop_token stop, int thread, const Bytes& script);
  void runMiningThread(std::stop_token stop, int thread);
  void hashrateLoop(std::stop_token stop);
  void gpuLoop();
  util::Result<BlockTemplate> buildTemplate(const Bytes& script, uint64_t extraNonce, std::stop_token stop);
  SearchEnd search(std::stop_token stop, BlockTemplate& tmpl);
  // Submits a found block; false when the stop request ended the pause after a refusal.
  bool submit(std::stop_token stop, int thread, const BlockTemplate& tmpl);
  void creditHashes(uint64_t count);

  chain::Blockchain& bc_;
  mempool::TxPool& pool_;
  const Bytes coinbaseKey_;
  const int threads_;
  network::PeerServer* const peerSrv_;
  bool gpu_ = false;
  TemplateSource source_;

  std::atomic<bool> running_{false};
  std::atomic<int64_t> totalHashes_{0};
  std::atomic<int64_t> hashRate_{0};

  std::mutex runMu_;  // orders Start, Stop and Wait (tasks_ and running_ changes); never held while mining
  std::vector<std::jthread> tasks_;
};

}  // namespace crvn::mining

#pragma once
// PayoutSweeper: at a fixed interval, adds up the miner's spendable outputs and,
// once they reach the threshold, pools one signed transaction moving all of them
// to the payout address (less a fixed network fee and, where the network charges
// one, the admin fee) and announces it to peers.
//
// Only outputs the next block may spend take part: a coinbase output once it is
// 100 blocks deep, and no output a pooled transaction already spends. While the
// previous sweep still waits in the pool no new one is built, so a mining node's
// blocks never carry two sweeps of one output or an immature spend.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>

#include "chain/blockchain.h"
#include "crypto/keys.h"
#include "mempool/tx_pool.h"
#include "network/server.h"
#include "util/bytes.h"
#include "util/result.h"

namespace crvn::mining {

class PayoutSweeper {
 public:
  static constexpr std::chrono::seconds kDefaultInterval{30};

  // A stopped sweeper. Fails, checking in this order, with "payout: minerKey must
  // be 32 bytes", "payout: destAddr must be set", "payout: threshold must be
  // positive" or "payout: invalid destAddr: %w". A negative feeAtoms becomes 0, an
  // interval of 0 or less becomes 30 seconds. peerSrv may be null (sweeps are then
  // not announced).
  static util::Result<std::unique_ptr<PayoutSweeper>> NewPayoutSweeper(
      chain::Blockchain& bc, mempool::TxPool& pool, network::PeerServer* peerSrv, ByteSpan minerKey,
      std::string destAddr, int64_t threshold, int64_t feeAtoms, std::chrono::milliseconds interval);

  // Stops the sweeper and waits for its task.
  ~PayoutSweeper();
  PayoutSweeper(const PayoutSweeper&) = delete;
  PayoutSweeper& operator=(const PayoutSweeper&) = delete;

  // Logs the start line and starts the task, whose first check runs one interval
  // later; no effect while running.
  void Start();

  // Asks the task to end and returns at once; no effect when not running.
  void Stop();

  // Asks the task to end, as Stop does, and waits until it has.
  void Wait();

  bool IsRunning() const { return running_.load(); }
  int64_t FeeAtoms() const { return feeAtoms_; }
  std::chrono::milliseconds Interval() const { return interval_; }

  // One pass: sweeps when the spendable total reaches the threshold. Success also
  // when the total is below it or the previous sweep is still pooled. Fails with
  // "derive pubkey: %w", "get utxos: %w", "balance %d <= fee %d, cannot sweep",
  // "build tx: %w" or "mempool reject: %w".
  util::Error checkAndSweep();

  // The signed sweep of utxos (in their order) to the payout address: output 0
  // the input total less the fee and the admin fee, output 1 the admin fee when
  // the network charges one. Fails with decodeP2PKHAddress's error, "balance %d
  // insufficient to cover network fee %d + admin fee %d" or "sign input %d: %w".
  util::Result<primitives::TxRef> buildSweepTx(std::span<const chain::UTXO> utxos, ByteSpan pubKey) const;

 private:
  PayoutSweeper(chain::Blockchain& bc, mempool::TxPool& pool, network::PeerServer* peerSrv,
                ByteSpan minerKey, std::string destAddr, int64_t threshold, int64_t feeAtoms,
                std::chrono::milliseconds interval);

  void loop(std::stop_token stop);
  // True while the last sweep this sweeper pooled is still in the pool.
  bool sweepInFlight();

  chain::Blockchain& bc_;
  mempool::TxPool& pool_;
  network::PeerServer* const peerSrv_;
  const Bytes minerKey_;
  const std::string destAddr_;
  const int64_t threshold_;
  const int64_t feeAtoms_;
  const std::chrono::milliseconds interval_;

  std::atomic<bool> running_{false};
  std::optional<Hash32> lastSweep_;  // touched by checkAndSweep only (one pass at a time)
  std::mutex runMu_;                 // orders Start, Stop and Wait (task_ and running_ changes)
  std::jthread task_;
};

}  // namespace crvn::mining

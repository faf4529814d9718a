/*
 * Runs a background thread that, at each interval, collects the miner key's spendable outputs and
 * pools and broadcasts one signed transaction moving them to the payout address. NewPayoutSweeper
 * checks and normalises the settings before the private constructor runs. Start, Stop and Wait
 * take runMu_ and share running_ and task_. The loop calls checkAndSweep, which filters outputs
 * through the sweep_tx helpers and then calls buildSweepTx. The pooled txid is kept in lastSweep_
 * so that no second sweep is built while the first is still pending.
 */
#include "mining/payout_sweeper.h"

#include <fmt/format.h>

#include "chain/script.h"
#include "crypto/hash.h"
#include "mining/duration_text.h"
#include "mining/stop_wait.h"
#include "mining/sweep_tx.h"
#include "primitives/p2pkh.h"
#include "util/hex.h"
#include "util/log.h"

namespace crvn::mining {

namespace {

constexpr double kAtomsPerCoin = 100'000'000.0;

}  // namespace

util::Result<std::unique_ptr<PayoutSweeper>> PayoutSweeper::NewPayoutSweeper(
    chain::Blockchain& bc, mempool::TxPool& pool, network::PeerServer* peerSrv, ByteSpan minerKey,
    std::string destAddr, int64_t threshold, int64_t feeAtoms, std::chrono::milliseconds interval) {
  // The key length is compared with crypto::PrivateKey's size, so a key of any other length is
  // refused before any other setting is checked.
  if (minerKey.size() != crypto::PrivateKey{}.size()) return util::Error::New("payout: minerKey must be 32 bytes");
  if (destAddr.empty()) return util::Error::New("payout: destAddr must be set");
  if (threshold <= 0) return util::Error::New("payout: threshold must be positive");
  // The address is decoded here only to refuse a bad one early; buildSweepTx decodes it again on
  // every sweep.
  if (auto hash = decodeP2PKHAddress(destAddr); !hash) return util::Wrap(hash.error(), "payout: invalid destAddr");
  return std::unique_ptr<PayoutSweeper>(new PayoutSweeper(
      bc, pool, peerSrv, minerKey, std::move(destAddr), threshold, feeAtoms < 0 ? 0 : feeAtoms,
      interval <= std::chrono::milliseconds::zero() ? kDefaultInterval : interval));
}

PayoutSweeper::PayoutSweeper(chain::Blockchain& bc, mempool::TxPool& pool, network::PeerServer* peerSrv,
                             ByteSpan minerKey, std::string destAddr, int64_t threshold,
                             int64_t feeAtoms, std::chrono::milliseconds interval)
    : bc_(bc),
      pool_(pool),
      peerSrv_(peerSrv),
      minerKey_(minerKey.begin(), minerKey.end()),
      destAddr_(std::move(destAddr)),
      threshold_(threshold),
      feeAtoms_(feeAtoms),
      interval_(interval) {}

PayoutSweeper::~PayoutSweeper() {
  // Stop only requests the end; Wait then joins the thread, so the task never runs on a destroyed
  // sweeper.
  Stop();
  Wait();
}

void PayoutSweeper::Start() {
  std::lock_guard lock(runMu_);
  // exchange returns the previous flag, so a Start while already running leaves task_ untouched.
  if (running_.exchange(true)) return;
  task_ = std::jthread();  // the previous run's task was asked to stop; wait for it
  util::Log("[payout] sweeper started: dest={} threshold={} atoms ({:.2f} CRVN) interval={}", destAddr_,
            threshold_, static_cast<double>(threshold_) / kAtomsPerCoin, DurationText(interval_));
  task_ = std::jthread([this](std::stop_token stop) { loop(stop); });
}

void PayoutSweeper::Stop() {
  std::lock_guard lock(runMu_);
  // The stop is requested only on the change from running; task_ still holds the thread until Wait
  // or the next Start joins it.
  if (!running_.exchange(false)) return;
  task_.request_stop();
}

void PayoutSweeper::Wait() {
  std::lock_guard lock(runMu_);
  task_ = std::jthread();  // asks the task to stop and joins it
}

void PayoutSweeper::loop(std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  // The first check comes one full interval after Start, not at once.
  auto next = Clock::now() + interval_;
  for (;;) {
    if (!SleepUntilUnlessStopped(stop, next)) break;
    if (util::Error err = checkAndSweep()) util::Log("[payout] error: {}", err.Message());
    // At most one tick is kept pending: after a long check the next one runs at
    // once, and the ticks missed beyond it are dropped.
    const auto now = Clock::now();
    next += interval_;
    while (next + interval_ <= now) next += interval_;
  }
  util::Log("[payout] sweeper stopped");
}

bool PayoutSweeper::sweepInFlight() {
  // Once the recorded sweep is no longer in the pool, the record is cleared and a new sweep may be
  // built.
  if (lastSweep_ && pool_.Has(*lastSweep_)) return true;
  lastSweep_.reset();
  return false;
}

util::Error PayoutSweeper::checkAndSweep() {
  auto pub = crypto::PubKeyFromPrivKey(minerKey_);
  if (!pub) return util::Wrap(pub.error(), "derive pubkey");
  // The key is derived before the in-flight check, so a bad key is reported on every pass, even
  // while a sweep is pending.
  if (sweepInFlight()) return {};
  auto listed = bc_.UTXOSet().GetUTXOsByAddress(crypto::Hash160(*pub));
  if (!listed) return util::Wrap(listed.error(), "get utxos");
  const std::vector<chain::UTXO> utxos =
      sweepInputs(spendableOutputs(*listed, bc_.BestHeight() + 1, pooledSpends(pool_)), threshold_);
  if (utxos.empty()) return {};

  int64_t total = 0;
  for (const chain::UTXO& u : utxos) total += u.Value;
  // This checks only the network fee; buildSweepTx also subtracts the admin fee and fails if less
  // than one atom would remain.
  if (feeAtoms_ >= total) return util::Error::New(fmt::format("balance {} <= fee {}, cannot sweep", total, feeAtoms_));

  auto tx = buildSweepTx(utxos, *pub);
  if (!tx) return util::Wrap(tx.error(), "build tx");
  if (util::Error err = pool_.Add(*tx)) return util::Wrap(err, "mempool reject");
  const Hash32 txid = (*tx)->TxID();
  // The txid is recorded only after the pool accepts the sweep, so a rejected sweep does not hold
  // back the next pass.
  lastSweep_ = txid;
  if (peerSrv_ != nullptr) peerSrv_->BroadcastTx(**tx);
  util::Log("[payout] swept {:.8f} CRVN (fee {:.8f}) \u2192 {}  tx={}",
            static_cast<double>(total - feeAtoms_) / kAtomsPerCoin,
            static_cast<double>(feeAtoms_) / kAtomsPerCoin, destAddr_, util::HexEncode(txid));
  return {};
}

util::Result<primitives::TxRef> PayoutSweeper::buildSweepTx(std::span<const chain::UTXO> utxos,
                                                            ByteSpan pubKey) const {
  auto dest = decodeP2PKHAddress(destAddr_);
  if (!dest) return dest.error();

  primitives::Transaction tx;
  tx.Version = 1;
  tx.LockTime = 0;
  int64_t total = 0;
  for (const chain::UTXO& u : utxos) {
    // Inputs start with empty scripts; they are signed only after both outputs are in place,
    // because each signature hash covers the whole transaction.
    tx.Inputs.push_back({primitives::OutPoint{u.TxID, u.Index}, {}, 0xFFFFFFFF});
    total += u.Value;
  }
  Bytes admin = bc_.Params().AdminScript();
  // The admin fee applies only when the network params give an admin script.
  const int64_t adminFee = admin.empty() ? 0 : bc_.Params().AdminFeeAtoms;
  // For example, inputs of 1000 atoms, a fee of 10 and an admin fee of 5 give a payout of 985 and
  // an admin output of 5.
  const int64_t payout = total - feeAtoms_ - adminFee;
  if (payout < 1) {
    return util::Error::New(fmt::format("balance {} insufficient to cover network fee {} + admin fee {}",
                                        total, feeAtoms_, adminFee));
  }
  tx.Outputs.push_back({payout, primitives::P2PKHScript(*dest)});
  if (!admin.empty()) tx.Outputs.push_back({adminFee, std::move(admin)});

  // Every input is signed against the P2PKH script of the key's hash, since the outputs were
  // listed by that hash.
  const Bytes spentScript = primitives::P2PKHScript(crypto::Hash160(pubKey));
  for (size_t i = 0; i < tx.Inputs.size(); ++i) {
    auto sig = crypto::Sign(minerKey_, chain::CalcSigHash(tx, i, spentScript));
    if (!sig) return util::Wrap(sig.error(), fmt::format("sign input {}", i));
    tx.Inputs[i].ScriptSig = chain::BuildP2PKHScriptSig(*sig, pubKey);
  }
  return std::make_shared<const primitives::Transaction>(std::move(tx));
}

}  // namespace crvn::mining

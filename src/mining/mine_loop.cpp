// The mining threads: build a template, search its nonces, submit what is found.

#include <chrono>
#include <mutex>
#include <thread>

#include "consensus/pow.h"
#include "crypto/hash.h"
#include "crypto/keys.h"
#include "mining/cpu_miner.h"
#include "mining/stop_wait.h"
#include "primitives/p2pkh.h"
#include "util/hex.h"
#include "util/log.h"

namespace crvn::mining {

namespace {

// How often a search credits its hashes, and how often its watcher reads the tip.
constexpr std::chrono::milliseconds kCreditEvery{250};
constexpr std::chrono::milliseconds kTipPollEvery{100};
constexpr std::chrono::seconds kRetryPause{1};

// Logs "[miner] thread %d stopped" however the thread's loop ends.
struct StoppedLine {
  int thread;
  ~StoppedLine() { util::Log("[miner] thread {} stopped", thread); }
};

}  // namespace

void CpuMiner::runMiningThread(std::stop_token stop, int thread) {
  util::Log("[miner] thread {} started", thread);
  StoppedLine stoppedLine{thread};
  auto pub = crypto::PubKeyFromPrivKey(coinbaseKey_);
  if (!pub) {
    util::Log("[miner] thread {}: failed to derive public key: {}", thread, pub.error().Message());
    running_ = false;
    return;
  }
  mineLoop(stop, thread, primitives::P2PKHScript(crypto::Hash160(*pub)));
}

util::Result<BlockTemplate> CpuMiner::buildTemplate(const Bytes& script, uint64_t extraNonce,
                                                    std::stop_token stop) {
  return NewBlockTemplate(&bc_, &pool_, script, extraNonce, std::move(stop));
}

void CpuMiner::mineLoop(std::stop_token stop, int thread, const Bytes& script) {
  uint64_t extraNonce = static_cast<uint64_t>(thread);
  while (!stop.stop_requested()) {
    auto tmpl = source_ ? source_(thread, extraNonce, stop) : buildTemplate(script, extraNonce, stop);
    if (!tmpl) {
      if (stop.stop_requested()) return;
      util::Log("[miner] thread {}: failed to build block template: {}", thread, tmpl.error().Message());
      if (!SleepUnlessStopped(stop, kRetryPause)) return;
      continue;  // the same extra nonce again
    }
    if (search(stop, *tmpl) == SearchEnd::Found && !submit(stop, thread, *tmpl)) return;
    extraNonce += static_cast<uint64_t>(threads_);
  }
}

CpuMiner::SearchEnd CpuMiner::search(std::stop_token stop, BlockTemplate& tmpl) {
  // The search's own cancel token: raised by the miner's stop request, or by the
  // watcher when the tip moves away from the template's parent.
  std::stop_source cancel;
  std::stop_callback onStop(stop, [&cancel] { cancel.request_stop(); });
  const Hash32 parent = tmpl.Header.PreviousHash;
  std::jthread watcher([this, &cancel, parent](std::stop_token searchOver) {
    while (SleepUnlessStopped(searchOver, kTipPollEvery)) {
      if (bc_.BestHash() != parent) {
        cancel.request_stop();
        return;
      }
    }
  });

  uint64_t credited = 0;
  auto credit = [this, &credited](uint64_t tried) {
    creditHashes(tried - credited);
    credited = tried;
  };
  const bool found = consensus::MineBlock(cancel.get_token(), tmpl.Header, credit, kCreditEvery);
  // A cancelled search stops before hashing the nonce it holds; a found one hashed it.
  credit(found ? tmpl.Header.Nonce + 1 : tmpl.Header.Nonce);
  watcher.request_stop();
  if (!found) return SearchEnd::Abandoned;
  // A solution on a parent that is no longer the tip cannot extend the chain.
  return bc_.BestHash() == parent ? SearchEnd::Found : SearchEnd::Abandoned;
}

bool CpuMiner::submit(std::stop_token stop, int thread, const BlockTemplate& tmpl) {
  primitives::Block block{tmpl.Header, tmpl.Txs};
  const Hash32 hash = block.Header.Hash();
  util::Log("[miner] thread {} found block height={} hash={} nonce={}", thread, block.Header.Height,
            util::HexEncode(hash), block.Header.Nonce);
  if (util::Error err = bc_.ProcessBlock(block)) {
    util::Log("[miner] thread {}: ProcessBlock failed: {}", thread, err.Message());
    return SleepUnlessStopped(stop, kRetryPause);
  }
  // Another thread's block can win the race between the search's last look at the
  // tip and ProcessBlock: this one is then kept on a side branch, and neither
  // leaves the pool's transactions out nor is announced.
  if (!bc_.IsOnMainChain(hash)) {
    util::Log("[miner] thread {}: block {} kept on a side branch, the tip moved while it was found", thread,
              util::HexEncode(hash));
    return true;
  }
  pool_.RemoveBlock(block);
  if (peerSrv_ != nullptr) peerSrv_->BroadcastBlock(block);
  util::Log("[miner] block {} accepted at height {}", util::HexEncode(hash), block.Header.Height);
  return true;
}

}  // namespace crvn::mining

// Switching the main chain to the branch with the most work: blocks are taken off
// the tip with their undo records down to the fork, then the branch's blocks are
// connected with full validation. Every block taken off or put on is one atomic
// write, and the tip record moves with it, so a crash at any moment leaves a
// consistent chain; the next start resumes the switch.
#include <fmt/format.h>

#include <algorithm>

#include "chain/blockchain.h"
#include "chain/store_keys.h"
#include "util/hex.h"
#include "util/log.h"

namespace crvn::chain {

using primitives::Block;
using util::Error;
using util::HexEncode;

namespace {

// A switch whose connections keep failing gives up after this many attempts; the
// chain then stays on the best branch it reached.
constexpr int kMaxSwitchAttempts = 16;

}  // namespace

const consensus::BigInt& Blockchain::tipWork() const {
  static const consensus::BigInt kNone;
  const BlockIndexEntry* tip = index_.Find(tip_.Hash());
  return tip ? tip->Work : kNone;
}

bool Blockchain::onMainChainLocked(const BlockIndexEntry& entry) const {
  if (entry.Height > height_) return false;
  auto hash = GetBlockHashAtHeight(entry.Height);
  return hash && *hash == entry.Hash;
}

bool Blockchain::IsOnMainChain(const Hash32& hash) const {
  std::shared_lock lock(mu_);
  const BlockIndexEntry* entry = index_.Find(hash);
  return entry && onMainChainLocked(*entry);
}

Error Blockchain::disconnectTip(Reorganization& reorg) {
  const Hash32 hash = tip_.Hash();
  auto block = GetBlock(hash);
  if (!block) return util::Wrap(block.error(), "read block to disconnect");
  auto undo = db_.Get(undoKey(hash));
  if (!undo) return util::Wrap(undo.error(), fmt::format("read undo record of {}", HexEncode(hash)));
  auto spent = deserializeUndoData(*undo);
  if (!spent) return util::Wrap(spent.error(), fmt::format("decode undo record of {}", HexEncode(hash)));
  auto parent = GetBlockHeader(tip_.PreviousHash);
  if (!parent) return util::Wrap(parent.error(), "read parent of disconnected block");

  const std::vector<Hash32> txids = BlockTxIDs(*block);
  auto batch = db_.NewBatch();
  utxoSet_.DisconnectBlockToBatch(*batch, *block, hash, txids, *spent);
  unindexBlockAddresses(*batch, *block, txids);
  for (const Hash32& txid : txids) batch->Delete(txIndexKey(txid));
  batch->Delete(heightKey(tip_.Height));
  batch->Put(AsBytes(kTipKey), tip_.PreviousHash);
  if (Error err = batch->Write()) return util::Wrap(err, fmt::format("write disconnect of {}", HexEncode(hash)));

  tip_ = *parent;
  height_ = parent->Height;
  reorg.Disconnected.push_back(std::move(*block));
  return {};
}

Error Blockchain::markInvalid(const Hash32& hash) {
  auto batch = db_.NewBatch();
  for (const Hash32& h : index_.Descendants(hash)) {
    index_.SetStatus(h, BlockStatus::Invalid);
    batch->Put(blockIndexKey(h), EncodeBlockIndexEntry(*index_.Find(h)));
  }
  return batch->Write();
}

Error Blockchain::reorganizeTo(const Hash32& target, Reorganization& reorg) {
  // The branch from the target down to the first block on the main chain.
  std::vector<Hash32> branch;
  const BlockIndexEntry* entry = index_.Find(target);
  while (entry && !onMainChainLocked(*entry)) {
    branch.push_back(entry->Hash);
    entry = index_.Find(entry->Parent);
  }
  if (!entry) return Error::New(fmt::format("block {} has no path to the main chain", HexEncode(target)));
  const uint64_t forkHeight = entry->Height;
  util::Log("Reorganizing: {} block(s) off the main chain above height {}, {} block(s) on, new tip {}",
            height_ - forkHeight, forkHeight, branch.size(), HexEncode(target));

  while (height_ > forkHeight) {
    if (Error err = disconnectTip(reorg)) return err;
  }
  for (auto it = branch.rbegin(); it != branch.rend(); ++it) {
    auto block = GetBlock(*it);
    if (!block) return util::Wrap(block.error(), "read block to connect");
    bool invalid = false;
    if (Error err = connectBlock(*block, *it, index_.Find(*it)->Work, &invalid)) {
      util::Log("Block {} failed while connecting: {}", HexEncode(*it), err.Message());
      if (!invalid) return err;
      if (Error markErr = markInvalid(*it)) return util::Wrap(markErr, "mark invalid branch");
      return err;
    }
    reorg.Connected.push_back(std::move(*block));
  }
  return {};
}

// Moves the main chain to the valid branch with the most work. Returns the first
// error a branch block gave while connecting (that branch is then marked invalid
// and the next best tried), or nothing when no branch has more work than the tip.
// After such a failure the chain may rest on part of the failed branch; a branch
// of equal work seen earlier (the one the chain left) then takes it back.
Error Blockchain::switchToBestBranch(Reorganization& reorg) {
  Error first;
  for (int attempt = 0; attempt < kMaxSwitchAttempts; ++attempt) {
    const BlockIndexEntry* best = index_.BestCandidate();
    const BlockIndexEntry* tip = index_.Find(tip_.Hash());
    if (!best || !tip || best->Hash == tip->Hash) return first;
    const bool better = first ? index_.Better(*best, *tip) : best->Work > tip->Work;
    if (!better) return first;
    Error err = reorganizeTo(best->Hash, reorg);
    if (!err) return first;
    if (!first) first = err;
  }
  return first;
}

std::vector<ChainTip> Blockchain::GetChainTips() const {
  std::shared_lock lock(mu_);
  std::vector<ChainTip> tips;
  const Hash32 tipHash = tip_.Hash();
  for (const Hash32& hash : index_.Leaves()) {
    const BlockIndexEntry* entry = index_.Find(hash);
    ChainTip tip{hash, entry->Height, 0, "active"};
    if (hash != tipHash) {
      const BlockIndexEntry* fork = entry;
      while (fork && !onMainChainLocked(*fork)) fork = index_.Find(fork->Parent);
      tip.BranchLen = fork ? entry->Height - fork->Height : entry->Height;
      tip.Status = entry->Status == BlockStatus::Invalid ? "invalid" : "valid-fork";
    }
    tips.push_back(std::move(tip));
  }
  std::sort(tips.begin(), tips.end(), [](const ChainTip& a, const ChainTip& b) {
    return a.Height != b.Height ? a.Height > b.Height : a.Hash < b.Hash;
  });
  return tips;
}

}  // namespace crvn::chain

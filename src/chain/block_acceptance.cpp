// ProcessBlock: the one road by which a block other than the genesis enters the
// chain. Everything the block changes is written in one batch, so a crash or a
// failed write leaves the store wholly before or wholly after the block.
#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

#include "chain/blockchain.h"
#include "chain/store_keys.h"
#include "chain/validation.h"
#include "util/hex.h"

namespace crvn::chain {

using primitives::Block;
using primitives::BlockHeader;
using util::Error;
using util::HexEncode;

namespace {

// Remembers every output validation looked up, so that writing the block's undo
// record reads nothing from the store a second time. Single-threaded use only.
class CachingUTXOView : public UTXOView {
 public:
  explicit CachingUTXOView(const UTXOView& base) : base_(base) {}

  std::optional<UTXO> Get(const primitives::OutPoint& op) const override {
    auto [it, inserted] = cache_.try_emplace(op);
    if (inserted) it->second = base_.Get(op);
    return it->second;
  }

 private:
  const UTXOView& base_;
  mutable std::unordered_map<primitives::OutPoint, std::optional<UTXO>> cache_;
};

}  // namespace

// Finds the parent: its header is the tip's when it is the tip (no store read on
// the common path), else it comes from the store; its cumulative work and status
// come from the block index.
Error Blockchain::checkParent(const Block& block, const Hash32& hash, const Hash32& tipHash,
                              BlockHeader& parent, consensus::BigInt& parentWork) const {
  if (block.Header.Height == 0) {
    return Error::New(fmt::format("block {} is at height 0 but is not the genesis block", HexEncode(hash)));
  }
  const Hash32& parentHash = block.Header.PreviousHash;
  const BlockIndexEntry* entry = index_.Find(parentHash);
  if (entry && parentHash == tipHash) {
    parent = tip_;
  } else {
    auto stored = GetBlockHeader(parentHash);
    if (!stored) return util::Wrap(stored.error(), "get previous header");
    if (!entry) return util::Wrap(storage::ErrNotFound, "get previous header");
    parent = *stored;
  }
  if (entry->Status == BlockStatus::Invalid) {
    return Error::New(fmt::format("block {} builds on invalid block {}", HexEncode(hash), HexEncode(parentHash)));
  }
  parentWork = entry->Work;
  return {};
}

Error Blockchain::ProcessBlock(const Block& block) {
  Reorganization reorg;
  Error err;
  {
    std::unique_lock lock(mu_);
    err = processLocked(block, reorg);
  }
  if (!reorg.Disconnected.empty() && reorgListener_) reorgListener_(reorg);
  return err;
}

Error Blockchain::processLocked(const Block& block, Reorganization& reorg) {
  const Hash32 hash = block.Header.Hash();
  // A store failure here counts as "not stored"; the later write would then fail.
  if (HasBlock(hash)) return Error::New(fmt::format("block {} already exists", HexEncode(hash)));

  const Hash32 tipHash = tip_.Hash();
  BlockHeader parent;
  consensus::BigInt parentWork;
  if (Error err = checkParent(block, hash, tipHash, parent, parentWork)) return err;
  auto expected = calcExpectedBits(block.Header.Height, parent, block.Header.PreviousHash);
  if (!expected) return util::Wrap(expected.error(), "calc expected bits");
  if (block.Header.Bits != *expected) {
    return Error::New(fmt::format("block bits {:08x} does not match expected {:08x} at height {}",
                                  block.Header.Bits, *expected, block.Header.Height));
  }
  BlockIndexEntry entry{hash, block.Header.PreviousHash, block.Header.Height,
                        parentWork + consensus::BlockWork(block.Header.Bits), BlockStatus::Stored};
  if (block.Header.PreviousHash == tipHash) return connectBlock(block, hash, entry.Work);

  // A competing block: kept on its branch, which becomes the main chain only
  // with more work than the tip (on a tie the block seen first stays).
  if (Error err = ValidateBlockStructure(block, &parent, params_)) {
    return util::Wrap(err, "block validation failed");
  }
  if (Error err = storeSideBlock(block, hash, entry)) return err;
  if (entry.Work <= tipWork()) return {};
  Error err = switchToBestBranch(reorg);
  const BlockIndexEntry* now = index_.Find(hash);
  if (err && now && now->Status == BlockStatus::Invalid) return err;
  return {};
}

// Connects a block whose parent is the tip: full validation, then the block, its
// indexes, its UTXO changes and its index entry in one write. invalid, when given,
// tells a broken rule from a failed write.
Error Blockchain::connectBlock(const Block& block, const Hash32& hash, const consensus::BigInt& work,
                               bool* invalid) {
  const BlockHeader parent = tip_;
  CachingUTXOView utxo(utxoSet_);
  auto batch = db_.NewBatch();
  const BlockIndexEntry entry{hash, block.Header.PreviousHash, block.Header.Height, work, BlockStatus::Valid};
  // The batch is filled and encoded while the signatures are still being
  // verified; it is written only if they all pass.
  auto fillBatch = [&](std::span<const Hash32> txids) {
    addBlockRecords(*batch, block, hash, txids);
    utxoSet_.AddBlockToBatch(*batch, block, hash, txids, utxo);
    batch->Put(blockIndexKey(hash), EncodeBlockIndexEntry(entry));
    batch->Prepare();
  };
  if (Error err = ValidateBlock(block, &parent, utxo, params_, fillBatch)) {
    if (invalid) *invalid = true;
    return util::Wrap(err, "block validation failed");
  }
  if (Error err = batch->Write()) return util::Wrap(err, "write block to storage");

  index_.Put(entry);
  tip_ = block.Header;
  height_ = block.Header.Height;
  return {};
}

// Stores a block off the main chain: its records and its index entry only; the
// height index, the tip and the UTXO set stay as they are.
Error Blockchain::storeSideBlock(const Block& block, const Hash32& hash, const BlockIndexEntry& entry) {
  auto batch = db_.NewBatch();
  batch->Put(blockKey(hash), block.Header.Serialize());
  batch->Put(blockTxsKey(hash), primitives::SerializeTransactions(block.Txs));
  batch->Put(blockIndexKey(hash), EncodeBlockIndexEntry(entry));
  if (Error err = batch->Write()) return util::Wrap(err, "write block to storage");
  index_.Put(entry);
  return {};
}

}  // namespace crvn::chain

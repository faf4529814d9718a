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

// Only a block whose parent is the tip can be stored: the store keeps one chain,
// one block per height and one UTXO set. A competing block is refused untouched.
Error Blockchain::checkExtendsTip(const Block& block, const Hash32& hash, BlockHeader& parent) const {
  const Hash32 tipHash = tip_.Hash();
  auto notOnTip = [&] {
    return Error::New(fmt::format("block {} does not extend the current tip {}", HexEncode(hash),
                                  HexEncode(tipHash)));
  };
  if (block.Header.Height == 0) return notOnTip();
  if (block.Header.PreviousHash == tipHash) {
    parent = tip_;
    return {};
  }
  auto stored = GetBlockHeader(block.Header.PreviousHash);
  if (!stored) return util::Wrap(stored.error(), "get previous header");
  return notOnTip();
}

Error Blockchain::ProcessBlock(const Block& block) {
  std::unique_lock lock(mu_);
  const Hash32 hash = block.Header.Hash();
  // A store failure here counts as "not stored"; the later write would then fail.
  if (HasBlock(hash)) return Error::New(fmt::format("block {} already exists", HexEncode(hash)));

  BlockHeader parent;
  if (Error err = checkExtendsTip(block, hash, parent)) return err;
  auto expected = calcExpectedBits(block.Header.Height, parent);
  if (!expected) return util::Wrap(expected.error(), "calc expected bits");
  if (block.Header.Bits != *expected) {
    return Error::New(fmt::format("block bits {:08x} does not match expected {:08x} at height {}",
                                  block.Header.Bits, *expected, block.Header.Height));
  }
  CachingUTXOView utxo(utxoSet_);
  auto batch = db_.NewBatch();
  // The batch is filled and encoded while the signatures are still being
  // verified; it is written only if they all pass.
  auto fillBatch = [&](std::span<const Hash32> txids) {
    addBlockRecords(*batch, block, hash, txids);
    utxoSet_.AddBlockToBatch(*batch, block, hash, txids, utxo);
    batch->Prepare();
  };
  if (Error err = ValidateBlock(block, &parent, utxo, params_, fillBatch)) {
    return util::Wrap(err, "block validation failed");
  }
  if (Error err = batch->Write()) return util::Wrap(err, "write block to storage");

  tip_ = block.Header;
  height_ = block.Header.Height;
  return {};
}

}  // namespace crvn::chain

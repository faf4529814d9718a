// The choice of the retarget window from the stored chain. A new block at height
// H measures the window from the block at H - N to its parent at H - 1.
#include <fmt/format.h>

#include <mutex>

#include "chain/blockchain.h"
#include "consensus/difficulty.h"

namespace crvn::chain {

namespace {

int64_t windowTargetTime(const ChainParams& p) {
  return static_cast<int64_t>(p.RetargetInterval) * p.BlockTime;
}

}  // namespace

util::Result<uint32_t> Blockchain::CalcNextBits() const {
  std::shared_lock lock(mu_);
  return nextBitsLocked();
}

util::Result<NextBlockBase> Blockchain::GetNextBlockBase() const {
  std::shared_lock lock(mu_);
  auto bits = nextBitsLocked();
  if (!bits) return bits.error();
  return NextBlockBase{tip_, *bits};
}

util::Result<uint32_t> Blockchain::nextBitsLocked() const {
  const uint64_t n = params_.RetargetInterval;
  if (n == 0 || (height_ + 1) % n != 0) return tip_.Bits;
  auto startHash = GetBlockHashAtHeight(height_ + 1 - n);
  if (!startHash) return util::Wrap(startHash.error(), "get window start block");
  auto start = GetBlockHeader(*startHash);
  if (!start) return util::Wrap(start.error(), "get window start header");
  return consensus::CalcNextRequiredDifficulty(tip_.Bits, tip_.Timestamp - start->Timestamp,
                                               windowTargetTime(params_));
}

util::Result<uint32_t> Blockchain::calcExpectedBits(uint64_t height, const primitives::BlockHeader& prev,
                                                    const Hash32& prevHash) const {
  if (height == 0) return params_.GenesisBits;
  const uint64_t n = params_.RetargetInterval;
  if (n == 0 || height % n != 0) return prev.Bits;
  // The window starts on the block's own branch, which may leave the main chain.
  const BlockIndexEntry* start = index_.Ancestor(prevHash, height - n);
  if (!start) {
    return util::Error::New(fmt::format("get window-start hash at height {}: not on the block's branch",
                                        height - n));
  }
  auto startHeader = GetBlockHeader(start->Hash);
  if (!startHeader) return util::Wrap(startHeader.error(), "get window-start header");
  return consensus::CalcNextRequiredDifficulty(prev.Bits, prev.Timestamp - startHeader->Timestamp,
                                               windowTargetTime(params_));
}

}  // namespace crvn::chain

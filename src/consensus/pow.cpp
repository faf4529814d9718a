#include "consensus/pow.h"

#include <chrono>
#include <cstring>
#include <limits>

#include "consensus/difficulty.h"
#include "crypto/keccak/pow_hasher.h"

namespace crvn::consensus {

namespace {

constexpr uint64_t kClockCheckMask = 0xfff;  // read the clock about every 4096 nonces

// How many of the lanes starting at first are real nonces: the batch that
// reaches 2^64 - 1 is cut short there instead of wrapping to 0.
size_t noncesInBatch(uint64_t first, size_t lanes) {
  const uint64_t left = std::numeric_limits<uint64_t>::max() - first;  // after first
  return left < lanes - 1 ? static_cast<size_t>(left) + 1 : lanes;
}

}  // namespace

Hash32 CRVNHash(const primitives::BlockHeader& header) { return header.Hash(); }

bool MineBlock(std::stop_token cancel, primitives::BlockHeader& header,
               const MineProgress& progress, std::chrono::milliseconds progressEvery) {
  using Clock = std::chrono::steady_clock;
  const auto& hasher = crypto::keccak::BestPowHasher();
  const std::optional<Hash32> target = TargetBytes(header.Bits);
  // A target wider than 256 bits is met by every hash; a negative one by none.
  const bool everyHash = !target && CompactToBig(header.Bits) > 0;
  const primitives::HeaderBytes bytes = header.Serialize();
  Hash32 hashes[crypto::keccak::kMaxPowLanes];
  auto lastReport = Clock::now();
  uint64_t nonce = 0;
  for (;;) {
    header.Nonce = nonce;
    if (cancel.stop_requested()) return false;
    hasher.Hash(bytes.data(), nonce, hashes);
    const size_t count = noncesInBatch(nonce, hasher.Lanes);
    for (size_t i = 0; i < count; ++i) {
      if (everyHash || (target && std::memcmp(hashes[i].data(), target->data(), 32) <= 0)) {
        header.Nonce = nonce + i;
        return true;
      }
    }
    const uint64_t next = nonce + count;  // 0 once every nonce was tried
    if (next == 0) {
      header.Nonce = 0;
      return false;
    }
    if (progress && (next & ~kClockCheckMask) != (nonce & ~kClockCheckMask)) {
      const auto now = Clock::now();
      if (now - lastReport >= progressEvery) {
        progress(next);
        lastReport = now;
      }
    }
    nonce = next;
  }
}

}  // namespace crvn::consensus

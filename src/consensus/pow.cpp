#include "consensus/pow.h"

#include <chrono>
#include <cstring>

#include "consensus/difficulty.h"
#include "crypto/hash.h"

namespace crvn::consensus {

namespace {

constexpr size_t kNonceOffset = 80;
constexpr uint64_t kClockCheckMask = 0xfff;  // read the clock every 4096 nonces

void writeNonce(primitives::HeaderBytes& bytes, uint64_t nonce) {
  for (int i = 0; i < 8; ++i) bytes[kNonceOffset + i] = static_cast<uint8_t>(nonce >> (8 * i));
}

}  // namespace

Hash32 CRVNHash(const primitives::BlockHeader& header) { return header.Hash(); }

bool MineBlock(std::stop_token cancel, primitives::BlockHeader& header,
               const MineProgress& progress) {
  using Clock = std::chrono::steady_clock;
  header.Nonce = 0;
  const std::optional<Hash32> target = TargetBytes(header.Bits);
  // A target wider than 256 bits is met by every hash; a negative one by none.
  const bool everyHash = !target && CompactToBig(header.Bits) > 0;
  primitives::HeaderBytes bytes = header.Serialize();
  auto lastReport = Clock::now();
  for (;;) {
    if (cancel.stop_requested()) return false;
    writeNonce(bytes, header.Nonce);
    const Hash32 hash = crypto::DoubleSHA3256(bytes);
    if (everyHash || (target && std::memcmp(hash.data(), target->data(), hash.size()) <= 0)) {
      return true;
    }
    ++header.Nonce;
    if (progress && (header.Nonce & kClockCheckMask) == 0) {
      const auto now = Clock::now();
      if (now - lastReport >= std::chrono::seconds(1)) {
        progress(header.Nonce);
        lastReport = now;
      }
    }
    if (header.Nonce == 0) return false;
  }
}

}  // namespace crvn::consensus

// Portable one-lane kernel on plain 64-bit integers.

#include "crypto/keccak/keccak_core.h"
#include "crypto/keccak/kernels.h"

namespace crvn::crypto::keccak::detail {
namespace {

// One 64-bit lane per value: Broadcast is the identity and Nonces yields firstNonce alone, so each
// call hashes one nonce.
struct ScalarOps {
  static constexpr bool kXor3IsOneOp = false;
  using V = uint64_t;
  static V Broadcast(uint64_t v) { return v; }
  static V Nonces(uint64_t first) { return first; }
  static V Xor(V a, V b) { return a ^ b; }
  static V Xor3(V a, V b, V c) { return a ^ b ^ c; }
  template <int N>
  static V Rol(V a) {
    // Rotation by 0 returns early because shifting a 64-bit value by 64 is undefined.
    if constexpr (N == 0) return a;
    else return (a << N) | (a >> (64 - N));
  }
  static V Chi(V a, V b, V c) { return a ^ (~b & c); }
  static void Store(const V* lanes, Hash32* out) {
    // Writes lanes 0..3 low byte first into bytes 0..31 of the single digest.
    for (size_t j = 0; j < 4; ++j)
      for (size_t k = 0; k < 8; ++k) (*out)[8 * j + k] = static_cast<uint8_t>(lanes[j] >> (8 * k));
  }
};

}  // namespace

void HashScalar(const uint8_t header[96], uint64_t firstNonce, Hash32* out) {
  HashHeaderBatch<ScalarOps>(header, firstNonce, out);
}

}  // namespace crvn::crypto::keccak::detail

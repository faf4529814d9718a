// Eight consecutive nonces at once, one per 64-bit lane of a 512-bit register;
// native rotates and three-input logic for theta and chi. This file alone is
// compiled with -mavx512f.

// The compiler's own rotate intrinsic starts from a deliberately undefined
// register, which the compiler then reports as (maybe) uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#include <immintrin.h>

#include <cstring>

#include "crypto/keccak/keccak_core.h"
#include "crypto/keccak/kernels.h"

namespace crvn::crypto::keccak::detail {
namespace {

struct Avx512Ops {
  static constexpr bool kXor3IsOneOp = true;
  using V = __m512i;
  static V Broadcast(uint64_t v) { return _mm512_set1_epi64(static_cast<long long>(v)); }
  static V Nonces(uint64_t first) {
    return _mm512_add_epi64(Broadcast(first), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
  }
  static V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
  static V Xor3(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }
  template <int N>
  static V Rol(V a) {
    if constexpr (N == 0) return a;
    else return _mm512_rol_epi64(a, N);
  }
  // 0xd2 is the truth table of a ^ (~b & c).
  static V Chi(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0xd2); }
  static void Store(const V* lanes, Hash32* out) {
    alignas(64) uint64_t words[4][8];
    for (size_t j = 0; j < 4; ++j) _mm512_store_si512(words[j], lanes[j]);
    for (size_t k = 0; k < 8; ++k)
      for (size_t j = 0; j < 4; ++j) std::memcpy(out[k].data() + 8 * j, &words[j][k], 8);
  }
};

}  // namespace

void HashAvx512(const uint8_t header[96], uint64_t firstNonce, Hash32* out) {
  HashHeaderBatch<Avx512Ops>(header, firstNonce, out);
}

}  // namespace crvn::crypto::keccak::detail

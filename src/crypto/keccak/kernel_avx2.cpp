// Four consecutive nonces at once, one per 64-bit lane of a 256-bit register.
// This file alone is compiled with -mavx2.

#include <immintrin.h>

#include <cstring>

#include "crypto/keccak/keccak_core.h"
#include "crypto/keccak/kernels.h"

namespace crvn::crypto::keccak::detail {
namespace {

struct Avx2Ops {
  static constexpr bool kXor3IsOneOp = false;
  using V = __m256i;
  static V Broadcast(uint64_t v) { return _mm256_set1_epi64x(static_cast<long long>(v)); }
  static V Nonces(uint64_t first) {
    return _mm256_add_epi64(Broadcast(first), _mm256_setr_epi64x(0, 1, 2, 3));
  }
  static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V Xor3(V a, V b, V c) { return _mm256_xor_si256(_mm256_xor_si256(a, b), c); }
  // No vector rotate below AVX-512: two shifts and an or, except that a whole-
  // byte rotation is one byte shuffle and a left shift by 1 is an add, which
  // more execution ports take than shifts.
  template <int N>
  static V Rol(V a) {
    if constexpr (N == 0) {
      return a;
    } else if constexpr (N == 8) {
      return _mm256_shuffle_epi8(a, _mm256_setr_epi8(7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14,
                                                     7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14));
    } else if constexpr (N == 56) {
      return _mm256_shuffle_epi8(a, _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8,
                                                     1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8));
    } else if constexpr (N == 1) {
      return _mm256_or_si256(_mm256_add_epi64(a, a), _mm256_srli_epi64(a, 63));
    } else {
      return _mm256_or_si256(_mm256_slli_epi64(a, N), _mm256_srli_epi64(a, 64 - N));
    }
  }
  static V Chi(V a, V b, V c) { return _mm256_xor_si256(a, _mm256_andnot_si256(b, c)); }
  static void Store(const V* lanes, Hash32* out) {
    alignas(32) uint64_t words[4][4];
    for (size_t j = 0; j < 4; ++j) _mm256_store_si256(reinterpret_cast<V*>(words[j]), lanes[j]);
    for (size_t k = 0; k < 4; ++k)
      for (size_t j = 0; j < 4; ++j) std::memcpy(out[k].data() + 8 * j, &words[j][k], 8);
  }
};

}  // namespace

void HashAvx2(const uint8_t header[96], uint64_t firstNonce, Hash32* out) {
  HashHeaderBatch<Avx2Ops>(header, firstNonce, out);
}

}  // namespace crvn::crypto::keccak::detail

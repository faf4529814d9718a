/*
 * Picks the proof-of-work kernel once per process from what the CPU reports.
 */
#include "crypto/keccak/pow_hasher.h"

#include <vector>

#include "crypto/keccak/kernels.h"

namespace crvn::crypto::keccak {

namespace {

std::vector<PowHasher> detectHashers() {
  // Scalar always comes first and wider kernels follow in lane order, so back() is the widest
  // kernel the CPU supports.
  std::vector<PowHasher> hashers{{"scalar", 1, detail::HashScalar}};
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) hashers.push_back({"avx2", 4, detail::HashAvx2});
  if (__builtin_cpu_supports("avx512f")) hashers.push_back({"avx512", 8, detail::HashAvx512});
#endif
  return hashers;
}

const std::vector<PowHasher>& hashers() {
  static const std::vector<PowHasher> all = detectHashers();
  return all;
}

}  // namespace

const PowHasher& BestPowHasher() { return hashers().back(); }

std::span<const PowHasher> AvailablePowHashers() { return hashers(); }

}  // namespace crvn::crypto::keccak

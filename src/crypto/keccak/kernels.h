#pragma once
// The proof-of-work kernels, one per instruction set; see pow_hasher.h for the
// calling contract. Only pow_hasher.cpp should call them, after checking the CPU.

#include <cstdint>

#include "util/bytes.h"

namespace crvn::crypto::keccak::detail {

void HashScalar(const uint8_t header[96], uint64_t firstNonce, Hash32* out);  // 1 lane
void HashAvx2(const uint8_t header[96], uint64_t firstNonce, Hash32* out);    // 4 lanes
void HashAvx512(const uint8_t header[96], uint64_t firstNonce, Hash32* out);  // 8 lanes

}  // namespace crvn::crypto::keccak::detail

#pragma once
// Proof-of-work hashing of many consecutive nonces of one block header at a time,
// on the widest kernel the running CPU supports.

#include <cstddef>
#include <cstdint>
#include <span>

#include "util/bytes.h"

namespace crvn::crypto::keccak {

// A kernel computing DoubleSHA3256 of a 96-byte header for Lanes consecutive
// nonces. Hash ignores the header's nonce bytes (80..87) and writes out[i] for
// nonce firstNonce + i (wrapping past 2^64 - 1); out must hold Lanes entries.
// Every input is valid; nothing is allocated.
struct PowHasher {
  const char* Name;
  size_t Lanes;
  void (*Hash)(const uint8_t header[96], uint64_t firstNonce, Hash32* out);
};

// The most lanes any kernel has: a buffer this long fits every kernel's output.
inline constexpr size_t kMaxPowLanes = 8;

// The fastest kernel this CPU runs; the portable one when no vector unit is usable.
const PowHasher& BestPowHasher();

// Every kernel this CPU can run, portable first, widest last; never empty.
std::span<const PowHasher> AvailablePowHashers();

}  // namespace crvn::crypto::keccak

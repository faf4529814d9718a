#pragma once
// Compact targets ("bits") and the retarget formula.
//
// A compact target holds an exponent e (bits 31..24: the target's length in bytes),
// a sign (bit 23) and a 23-bit mantissa m; the target is m * 256^(e-3).

#include <boost/multiprecision/cpp_int.hpp>

#include <cstdint>
#include <optional>

#include "util/bytes.h"

namespace crvn::consensus {

using BigInt = boost::multiprecision::cpp_int;

// The largest target either network allows, and the genesis bits.
inline constexpr uint32_t kPowLimitBits = 0x207fffff;

// The signed target of compact bits; a set sign bit with a non-zero target negates it.
BigInt CompactToBig(uint32_t bits);

// The compact form of a target, keeping its three most significant bytes; 0 for 0.
uint32_t BigToCompact(const BigInt& target);

// The target as 32 big-endian bytes, or nullopt when it is negative or needs more
// than 256 bits (no hash can meet a negative target).
std::optional<Hash32> TargetBytes(uint32_t bits);

// True when the hash, read as a big-endian 256-bit number, is at most the target.
// A negative target is met by no hash.
bool HashMeetsDifficulty(const Hash32& hash, uint32_t bits);

// The work a block of these bits proves: floor(2^256 / (target + 1)), the expected
// number of hashes to meet the target. 0 for a target that is not positive or
// needs more than 256 bits (no block can carry such bits validly).
BigInt BlockWork(uint32_t bits);

// The bits of the next window: the old target scaled by actualTime / targetTime,
// with actualTime clamped to [targetTime/4, targetTime*4] and the result capped at
// the proof-of-work limit. targetTime must be positive.
uint32_t CalcNextRequiredDifficulty(uint32_t lastBits, int64_t actualTime, int64_t targetTime);

}  // namespace crvn::consensus

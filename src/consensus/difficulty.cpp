/*
 * Converts between compact bits and signed big-integer targets, and builds the target bytes, the
 * hash check, block work and the retarget on that conversion. Each function decodes its bits
 * through CompactToBig. CalcNextRequiredDifficulty caps its result at the limit cached by powLimit
 * and re-encodes it with BigToCompact.
 */
#include "consensus/difficulty.h"

#include <algorithm>
#include <cstring>

namespace crvn::consensus {

namespace {

// The low 23 bits of compact bits hold the mantissa, and bit 23 is the sign.
constexpr uint32_t kMantissaMask = 0x007fffff;
constexpr uint32_t kSignBit = 0x00800000;

const BigInt& powLimit() {
  // Decoded on the first call and shared by every later retarget.
  static const BigInt limit = CompactToBig(kPowLimitBits);
  return limit;
}

// Number of bytes of |n| written big-endian without leading zeros.
unsigned byteLength(const BigInt& magnitude) {
  if (magnitude == 0) return 0;
  // msb gives the index of the highest set bit, so 0x100 (msb 8) takes 8/8 + 1 = 2 bytes.
  return static_cast<unsigned>(boost::multiprecision::msb(magnitude) / 8 + 1);
}

}  // namespace

BigInt CompactToBig(uint32_t bits) {
  const unsigned exponent = bits >> 24;
  BigInt target = bits & kMantissaMask;
  // Exponent 0x1d with mantissa 0x00ffff shifts left by 8 * 26, giving 0xffff << 208. An exponent
  // below 3 drops low mantissa bytes instead.
  if (exponent <= 3) {
    target >>= 8 * (3 - exponent);
  } else {
    target <<= 8 * (exponent - 3);
  }
  if ((bits & kSignBit) != 0 && target != 0) target = -target;
  return target;
}

BigInt BlockWork(uint32_t bits) {
  const BigInt target = CompactToBig(bits);
  const BigInt space = BigInt(1) << 256;
  if (target <= 0 || target >= space) return 0;
  return space / (target + 1);
}

uint32_t BigToCompact(const BigInt& target) {
  if (target == 0) return 0;
  const bool negative = target < 0;
  const BigInt magnitude = negative ? BigInt(-target) : target;
  unsigned length = byteLength(magnitude);
  uint32_t mantissa;
  if (length <= 3) {
    mantissa = static_cast<uint32_t>(magnitude) << (8 * (3 - length));
  } else {
    mantissa = static_cast<uint32_t>(static_cast<uint64_t>((magnitude >> (8 * (length - 3))) & 0xffffffffu));
  }
  // A mantissa with bit 23 set would read back as negative, so it moves one byte right. For
  // example, 0x80 gives 0x800000, then 0x8000 with length 2, which is bits 0x02008000.
  if ((mantissa & kSignBit) != 0) {
    mantissa >>= 8;
    ++length;
  }
  uint32_t bits = (length << 24) | (mantissa & kMantissaMask);
  if (negative) bits |= kSignBit;
  return bits;
}

std::optional<Hash32> TargetBytes(uint32_t bits) {
  const BigInt target = CompactToBig(bits);
  if (target < 0 || byteLength(target) > 32) return std::nullopt;
  Hash32 out{};
  BigInt rest = target;
  for (int i = 31; i >= 0 && rest != 0; --i) {
    out[i] = static_cast<uint8_t>(static_cast<unsigned>(rest & 0xff));
    rest >>= 8;
  }
  return out;
}

bool HashMeetsDifficulty(const Hash32& hash, uint32_t bits) {
  const BigInt target = CompactToBig(bits);
  if (target < 0) return false;
  if (byteLength(target) > 32) return true;  // above every 256-bit value
  const auto targetBytes = TargetBytes(bits);
  return std::memcmp(hash.data(), targetBytes->data(), hash.size()) <= 0;
}

uint32_t CalcNextRequiredDifficulty(uint32_t lastBits, int64_t actualTime, int64_t targetTime) {
  // With targetTime 600, an actualTime of 3000 clamps to 2400, so the target at most quadruples,
  // and 10 clamps to 150.
  const int64_t minTime = targetTime / 4;
  const int64_t maxTime = targetTime * 4;
  actualTime = std::min(std::max(actualTime, minTime), maxTime);
  // Rounds down, also for a (malformed) negative target.
  BigInt next;
  BigInt remainder;
  boost::multiprecision::divide_qr(CompactToBig(lastBits) * actualTime, BigInt(targetTime), next,
                                   remainder);
  if (remainder < 0) next -= 1;
  if (next > powLimit()) next = powLimit();
  return BigToCompact(next);
}

}  // namespace crvn::consensus

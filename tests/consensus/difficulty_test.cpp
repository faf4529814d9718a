/*
 * Tests the compact difficulty encoding in both directions, the check of a hash against the target
 * decoded from bits, retargeting over a window, and block work. In the cases, the top byte of bits
 * is a byte length and the low three bytes are a mantissa whose 0x00800000 bit is a sign. For
 * example, 0x02123456 keeps only 0x1234, and 0x04923456 is -0x12345600.
 */
#include "consensus/difficulty.h"

#include <gtest/gtest.h>

namespace crvn::consensus {
namespace {

// The "0x" prefix makes the BigInt string constructor read the text as hex.
BigInt hexBig(const char* hex) { return BigInt(std::string("0x") + hex); }

TEST(Compact, ToBigExamples) {
  struct Case {
    uint32_t bits;
    BigInt target;
  };
  // For 0x207fffff the length is 0x20 = 32 bytes, so the mantissa 0x7fffff is shifted up 32 - 3 =
  // 29 bytes.
  const Case cases[] = {
      {0x207fffff, hexBig("7fffff") << (8 * 29)},
      {0x03123456, hexBig("123456")},
      {0x02123456, hexBig("1234")},
      {0x01123456, hexBig("12")},
      {0x04923456, -hexBig("12345600")},
      {0x00000000, 0},
      {0x01800000, 0},  // sign bit on a zero target stays zero
  };
  for (const auto& c : cases) EXPECT_EQ(CompactToBig(c.bits), c.target) << std::hex << c.bits;
}

TEST(Compact, FromBigExamplesAndRoundTrip) {
  struct Case {
    BigInt target;
    uint32_t bits;
  };
  // 0x80 cannot be the mantissa 0x000080 shifted, because its top bit would read as a sign, so it
  // is stored as 0x008000 with length 2. 0x123456789a is five bytes long and keeps only its top
  // three bytes.
  const Case cases[] = {
      {0, 0},
      {0x80, 0x02008000},
      {hexBig("7fffff"), 0x037fffff},
      {hexBig("7fffff") << (8 * 29), 0x207fffff},
      {-hexBig("12345600"), 0x04923456},
      {hexBig("123456789a"), 0x05123456},  // rounded down to three bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BigToCompact(c.target), c.bits) << c.target;
    EXPECT_EQ(BigToCompact(CompactToBig(c.bits)), c.bits) << std::hex << c.bits;
  }
}

Hash32 hashWithPrefix(std::initializer_list<uint8_t> prefix, uint8_t fill) {
  Hash32 h;
  h.fill(fill);
  std::copy(prefix.begin(), prefix.end(), h.begin());
  return h;
}

TEST(Compact, HashMeetsDifficultyEdges) {
  Hash32 target = *TargetBytes(0x207fffff);
  Hash32 targetPlusOne = target;
  // The target's last byte is zero, since the mantissa sits 29 bytes up, so setting that byte to 1
  // gives exactly target plus one.
  targetPlusOne[31] = 1;
  Hash32 one{};
  one[31] = 1;
  struct Case {
    const char* name;
    Hash32 hash;
    uint32_t bits;
    bool meets;
  };
  // 0x22010000 decodes to 0x010000 shifted 31 bytes, which is 2^264, above every 256-bit hash. A
  // negative target is met by no hash, not even zero.
  const Case cases[] = {
      {"equal to target", target, 0x207fffff, true},
      {"target plus one", targetPlusOne, 0x207fffff, false},
      {"7f ff fe then ones", hashWithPrefix({0x7f, 0xff, 0xfe}, 0xff), 0x207fffff, true},
      {"80 then zeros (big-endian, not reversed)", hashWithPrefix({0x80}, 0x00), 0x207fffff,
       false},
      {"zero bits, zero hash", Hash32{}, 0, true},
      {"zero bits, hash 1", one, 0, false},
      {"negative target", Hash32{}, 0x04923456, false},
      {"target wider than 256 bits", hashWithPrefix({}, 0xff), 0x22010000, true},
  };
  for (const auto& c : cases) EXPECT_EQ(HashMeetsDifficulty(c.hash, c.bits), c.meets) << c.name;
}

TEST(Retarget, WindowExamples) {
  constexpr int64_t kTarget = 2016 * 120;
  struct Case {
    uint32_t lastBits;
    int64_t actual;
    uint32_t expected;
  };
  // With a window of kTarget seconds, taking half the time halves the target (0x7fffff becomes
  // 0x3fffff). Anything under a quarter, including 0 and negative times, clamps to a quarter. For
  // 0x1d00ffff, a hundred times the window still only multiplies by four: 0xffff * 4 = 0x3fffc.
  const Case cases[] = {
      {0x207fffff, kTarget, 0x207fffff},
      {0x207fffff, 2 * kTarget, 0x207fffff},  // capped at the limit
      {0x207fffff, kTarget / 2, 0x203fffff},
      {0x207fffff, kTarget / 4, 0x201fffff},
      {0x207fffff, 1, 0x201fffff},
      {0x207fffff, 0, 0x201fffff},
      {0x207fffff, -5000, 0x201fffff},
      {0x201fffff, kTarget / 4, 0x2007ffff},
      {0x1d00ffff, kTarget, 0x1d00ffff},
      {0x1d00ffff, 100 * kTarget, 0x1d03fffc},  // at most four times easier
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CalcNextRequiredDifficulty(c.lastBits, c.actual, kTarget), c.expected)
        << std::hex << c.lastBits << " " << std::dec << c.actual;
  }
}

TEST(Work, ExpectedHashesOfTheTarget) {
  struct Case {
    uint32_t bits;
    BigInt want;
  };
  const BigInt two256 = BigInt(1) << 256;
  // Each expected value is 2^256 divided by (target + 1), rounded down. Target 2^255 - 2^232 gives
  // 2, and target 1 gives 2^255. A target of 2^256 or more, a negative target and a zero target
  // all give 0.
  const Case cases[] = {
      {0x207fffff, 2},                                      // 0x7fffff << 232: two hashes
      {0x1d00ffff, BigInt("4295032833")},                   // 0xffff << 208
      {0x03000001, two256 / 2},                             // target 1
      {0x21010000, 0},                                      // exactly 2^256: beyond 256 bits
      {0x04800001, 0},                                      // negative
      {0x00000000, 0},                                      // zero
  };
  for (const auto& c : cases) EXPECT_EQ(BlockWork(c.bits), c.want) << std::hex << c.bits;
}

}  // namespace
}  // namespace crvn::consensus

/*
 * Tests for the variable-length integer. Values up to 252 take one byte. Larger values take the
 * prefix fd, fe or ff followed by 2, 4 or 8 little-endian bytes. Encoding always picks the
 * shortest form. Decoding also accepts longer forms, reports the bytes it read, ignores trailing
 * data, and fails with errInvalidVarInt when the prefix promises more bytes than remain.
 */
#include "primitives/varint.h"

#include <gtest/gtest.h>

#include "primitives/errors.h"
#include "test_bytes.h"

namespace crvn::primitives {
namespace {

using testing::Hex;

TEST(VarInt, EncodesShortestFormAndDecodesItBack) {
  struct Case {
    uint64_t value;
    std::string hex;
  };
  // Pairs at each boundary: 252 is the largest one-byte value, 253 the smallest needing fd,
  // 0x10000 the smallest needing fe, and 0x100000000 the smallest needing ff.
  const std::vector<Case> cases = {
      {0, "00"},
      {252, "fc"},
      {253, "fdfd00"},
      {0xFFFF, "fdffff"},
      {0x10000, "fe00000100"},
      {0xFFFFFFFF, "feffffffff"},
      {0x100000000, "ff0000000001000000"},
      {UINT64_MAX, "ffffffffffffffffff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Bytes encoded = EncodeVarIntPub(c.value);
    EXPECT_EQ(encoded, Hex(c.hex));
    EXPECT_EQ(VarIntSize(c.value), encoded.size());
    auto decoded = DecodeVarInt(encoded);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->Value, c.value);
    EXPECT_EQ(decoded->Read, encoded.size());
  }
}

TEST(VarInt, DecodesLongFormsAndIgnoresTrailingBytes) {
  struct Case {
    std::string hex;
    uint64_t value;
    size_t read;
  };
  // Non-minimal forms such as fd0500 still decode to 5, with Read at the full 3 bytes. In
  // "07aabbcc" only the first byte is read.
  const std::vector<Case> cases = {
      {"fc", 252, 1},
      {"fdfd00", 253, 3},
      {"fd0500", 5, 3},
      {"fe05000000", 5, 5},
      {"ff0500000000000000", 5, 9},
      {"07aabbcc", 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    auto decoded = DecodeVarInt(Hex(c.hex));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->Value, c.value);
    EXPECT_EQ(decoded->Read, c.read);
  }
}

TEST(VarInt, CutShortInputFails) {
  // Each string stops short: the empty string has no prefix, and the others lack one or more of
  // the 2, 4 or 8 bytes their prefix calls for.
  for (const std::string hex : {"", "fd", "fd01", "fe010203", "ff01020304050607"}) {
    SCOPED_TRACE(hex);
    auto decoded = DecodeVarInt(Hex(hex));
    ASSERT_FALSE(decoded.ok());
    EXPECT_TRUE(util::Is(decoded.error(), errInvalidVarInt));
    EXPECT_EQ(decoded.error().Message(), "invalid varint encoding");
  }
}

}  // namespace
}  // namespace crvn::primitives

/*
 * Checks that ByteWriter stores integers least significant byte first and that ByteReader reads
 * them back in the same order. It also checks that a read too long for the remaining bytes fails
 * without moving the position.
 */
#include "util/byte_io.h"

#include <gtest/gtest.h>

namespace crvn::util {
namespace {

TEST(ByteIo, WriterIsLittleEndianAndReaderReadsItBack) {
  Bytes buf;
  ByteWriter w(buf);
  w.U8(0x01);
  w.U16(0x0203);
  w.U32(0x04050607);
  w.U64(0x08090a0b0c0d0e0fULL);
  w.I64(-2);
  // For example, U16(0x0203) becomes 03 02, and I64(-2) is two's complement: fe followed by seven
  // ff bytes.
  EXPECT_EQ(buf, (Bytes{0x01, 0x03, 0x02, 0x07, 0x06, 0x05, 0x04, 0x0f, 0x0e, 0x0d, 0x0c, 0x0b,
                        0x0a, 0x09, 0x08, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));

  ByteReader r(buf);
  EXPECT_EQ(r.U8(), 0x01);
  EXPECT_EQ(r.U16(), 0x0203);
  EXPECT_EQ(r.U32(), 0x04050607u);
  EXPECT_EQ(r.U64(), 0x08090a0b0c0d0e0fULL);
  EXPECT_EQ(r.I64(), -2);
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteIo, ShortReadsConsumeNothing) {
  Bytes buf{1, 2, 3};
  ByteReader r(buf);
  EXPECT_FALSE(r.U32());
  EXPECT_EQ(r.Pos(), 0u);
  // A count far beyond the buffer must be refused, not wrapped around.
  EXPECT_FALSE(r.Take(UINT64_MAX));
  std::array<uint8_t, 4> four{};
  EXPECT_FALSE(r.Copy(four));
  EXPECT_EQ(r.Pos(), 0u);
  auto two = r.Take(2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
  EXPECT_EQ(r.Remaining(), 1u);
}

}  // namespace
}  // namespace crvn::util

/*
 * Checks that encoding gives two lowercase digits per byte, and that decoding accepts either case
 * and reports failures with a message.
 */
#include "util/hex.h"

#include <gtest/gtest.h>

namespace crvn::util {
namespace {

TEST(Hex, EncodeIsLowercaseTwoDigitsPerByte) {
  EXPECT_EQ(HexEncode(Bytes{0x00, 0xab, 0x0f, 0xff}), "00ab0fff");
  EXPECT_EQ(HexEncode(Bytes{}), "");
}

TEST(Hex, DecodeCases) {
  struct Case {
    std::string text;
    bool ok;
    Bytes bytes;
    std::string error;
  };
  // "zz0" has odd length yet reports the bad character, so characters are checked before length;
  // positions count from zero.
  const Case cases[] = {
      {"", true, {}, ""},
      {"00ABcdEf", true, {0x00, 0xab, 0xcd, 0xef}, ""},
      {"abc", false, {}, "odd length hex string"},
      {"0g", false, {}, "invalid hex character 'g' at position 1"},
      {"zz0", false, {}, "invalid hex character 'z' at position 0"},
  };
  for (const auto& c : cases) {
    auto got = HexDecode(c.text);
    ASSERT_EQ(got.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*got, c.bytes) << c.text;
    } else {
      EXPECT_EQ(got.error().Message(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace crvn::util

/*
 * Checks that var strings are written as a varint length prefix followed by the text and read back
 * with the number of bytes consumed. It also checks that they are rejected when the prefix is cut
 * or claims more text than the data holds.
 */
#include "network/var_string.h"

#include <gtest/gtest.h>

#include "network/message_errors.h"
#include "primitives/errors.h"
#include "primitives/test_bytes.h"
#include "primitives/varint.h"

namespace crvn::network {
namespace {

using primitives::testing::Hex;

TEST(VarString, WritesPrefixAndTextAndReadsThemBack) {
  // The empty text, a short text and 253 bytes, the length at which the prefix moves to the 0xFD
  // form and grows beyond one byte, as in the "fd0300" case below.
  for (const std::string& text :
       {std::string(), std::string("/Corvaned:0.1.0/"), std::string(253, 'x')}) {
    SCOPED_TRACE(text.size());
    Bytes buffer;
    util::ByteWriter w(buffer);
    writeVarString(w, text);
    const size_t prefix = primitives::VarIntSize(text.size());
    ASSERT_EQ(buffer.size(), prefix + text.size());
    buffer.push_back(0x42);  // a following field stays unread

    auto read = readVarString(buffer);
    ASSERT_TRUE(read.ok()) << read.error().Message();
    EXPECT_EQ(read->Text, text);
    EXPECT_EQ(read->Read, prefix + text.size());
  }
}

TEST(VarString, RejectsMissingPrefixOrTextLongerThanTheData) {
  struct Case {
    std::string hex;
    util::Error want;
  };
  // The last two prefixes claim 2^64−1 and 2^63 bytes; both must still come back as
  // errVarStringTooLong.
  const std::vector<Case> cases = {
      {"", primitives::errInvalidVarInt},
      {"fd01", primitives::errInvalidVarInt},
      {"03 6162", errVarStringTooLong},
      {"fd0300 6162", errVarStringTooLong},
      {"ffffffffffffffffff 616263", errVarStringTooLong},
      {"ff0000000000000080", errVarStringTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    auto read = readVarString(Hex(c.hex));
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().SameAs(c.want)) << read.error().Message();
  }
}

}  // namespace
}  // namespace crvn::network

/*
 * Checks the version message layout, which is fixed fields, two varint-prefixed address texts,
 * nonce, user agent and start height. It also checks the round trip with trailing bytes ignored
 * and which error a payload cut at each field boundary produces.
 */
#include "network/version_msg.h"

#include <gtest/gtest.h>

#include "network/message_errors.h"
#include "primitives/errors.h"
#include "primitives/test_bytes.h"

namespace crvn::network {
namespace {

using primitives::testing::Hex;

VersionMsg sampleVersion() {
  return VersionMsg{70001, 1, 1700000000, "10.0.0.2:9333", "10.0.0.1:9333",
                    0x1122334455667788, "/Corvaned:0.1.0/", 1234};
}

TEST(VersionMsg, EncodesFieldsInOrderAndDecodesThemBack) {
  // The values 7, 2 and -1 take 4, 8 and 8 little-endian bytes, each empty text is a single zero
  // prefix, 9 fills the 8-byte nonce and -5 the 4-byte start height as fbffffff.
  const VersionMsg empty{7, 2, -1, "", "", 9, "", -5};
  EXPECT_EQ(empty.Encode(), Hex("07000000 0200000000000000 ffffffffffffffff 00 00 "
                                "0900000000000000 00 fbffffff"));

  for (const VersionMsg& msg : {empty, sampleVersion()}) {
    SCOPED_TRACE(msg.UserAgent);
    Bytes payload = msg.Encode();
    payload.push_back(0xEE);  // bytes after the start height are ignored
    auto decoded = DecodeVersionMsg(payload);
    ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
    EXPECT_EQ(*decoded, msg);
  }
}

TEST(VersionMsg, CutShortPayloadNamesWhereItEnds) {
  // The smallest payload, all texts empty: fixed part 0-19, the two address
  // prefixes at 20 and 21, nonce 22-29, user-agent prefix at 30, start height 31-34.
  const Bytes smallest = VersionMsg{}.Encode();
  ASSERT_EQ(smallest.size(), 35u);
  struct Case {
    size_t size;
    util::Error want;
  };
  // Sizes 20, 21 and 30 end exactly where a varint prefix is missing, so the var-string reader's
  // error comes through; the other cuts land inside a fixed field and get that field's error.
  const std::vector<Case> cases = {
      {0, errVersionMsgTooShort},
      {19, errVersionMsgTooShort},
      {20, primitives::errInvalidVarInt},
      {21, primitives::errInvalidVarInt},
      {22, errVersionMsgTruncatedAtNonce},
      {29, errVersionMsgTruncatedAtNonce},
      {30, primitives::errInvalidVarInt},
      {31, errVersionMsgTruncatedAtStartHeight},
      {34, errVersionMsgTruncatedAtStartHeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    auto decoded = DecodeVersionMsg(ByteSpan(smallest).first(c.size));
    ASSERT_FALSE(decoded.ok());
    EXPECT_TRUE(decoded.error().SameAs(c.want)) << decoded.error().Message();
  }
}

TEST(VersionMsg, OverlongTextFailsWithTheVarStringError) {
  Bytes payload = VersionMsg{}.Encode();
  // Byte 21 is the second address prefix; only 13 bytes follow it in the 35-byte payload, so the
  // length check fails.
  payload[21] = 0x30;  // AddrFrom claims 48 bytes
  auto decoded = DecodeVersionMsg(payload);
  ASSERT_FALSE(decoded.ok());
  EXPECT_TRUE(decoded.error().SameAs(errVarStringTooLong));
}

}  // namespace
}  // namespace crvn::network

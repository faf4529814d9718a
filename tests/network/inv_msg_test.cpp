/*
 * Tests the inv message codec. An InvMsg encodes as a count, then items of a four-byte
 * little-endian type and a 32-byte hash. DecodeInvMsg reverses this, keeping types it does not
 * know and ignoring bytes after the last item. Counts the payload cannot hold are rejected as
 * truncated.
 */
#include "network/inv_msg.h"

#include <gtest/gtest.h>

#include "network/message_errors.h"
#include "primitives/errors.h"
#include "primitives/test_bytes.h"

namespace crvn::network {
namespace {

using primitives::testing::Hex;

// A hash with all 32 bytes set to b, so its hex is b's two digits repeated 64 times.
Hash32 filledHash(uint8_t b) {
  Hash32 h;
  h.fill(b);
  return h;
}

TEST(InvMsg, EncodesCountThenItemsAndDecodesThemBack) {
  const InvMsg msg{
      {{InvTypeTx, filledHash(0x11)}, {InvTypeBlock, filledHash(0x22)}, {3, filledHash(0x33)}}};
  Bytes payload = msg.Encode();
  EXPECT_EQ(payload, Hex("03 01000000" + std::string(64, '1') + "02000000" + std::string(64, '2') +
                         "03000000" + std::string(64, '3')));
  payload.push_back(0x00);  // bytes after the last item are ignored
  auto decoded = DecodeInvMsg(payload);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  EXPECT_EQ(decoded->Items, msg.Items);  // the unknown type 3 survives

  auto empty = DecodeInvMsg(Hex("00"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->Items.empty());
}

TEST(InvMsg, RejectsCountsTheBytesCannotHold) {
  // One 36-byte item as hex: type 1, then a hash of 0xaa bytes.
  const std::string item = "01000000" + std::string(64, 'a');
  struct Case {
    std::string name;
    std::string hex;
    util::Error want;
  };
  // The 35-byte case is one byte short of a whole item. The largest count uses the nine-byte ff
  // form.
  const std::vector<Case> cases = {
      {"empty", "", primitives::errInvalidVarInt},
      {"cut count", "fd01", primitives::errInvalidVarInt},
      {"three claimed, two sent", "03" + item + item, errInvMsgTruncated},
      {"one claimed, 35 bytes sent", "01" + item.substr(0, 70), errInvMsgTruncated},
      {"largest count", "ffffffffffffffffff" + item, errInvMsgTruncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = DecodeInvMsg(Hex(c.hex));
    ASSERT_FALSE(decoded.ok());
    EXPECT_TRUE(decoded.error().SameAs(c.want)) << decoded.error().Message();
  }
}

}  // namespace
}  // namespace crvn::network

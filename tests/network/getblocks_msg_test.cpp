/*
 * Tests the getblocks payload: a VarInt locator count, that many 32-byte hashes, then a 32-byte
 * stop hash. Decoding restores what Encode wrote and ignores trailing bytes. It also tells apart a
 * bad count, a locator shorter than its count, and a missing or short stop hash.
 */
#include "network/getblocks_msg.h"

#include <gtest/gtest.h>

#include "network/message_errors.h"
#include "primitives/errors.h"
#include "primitives/test_bytes.h"

namespace crvn::network {
namespace {

using primitives::testing::Hex;

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

TEST(GetBlocksMsg, EncodesLocatorThenStopHashAndDecodesThemBack) {
  Hash32 a, b;
  a.fill(0xAA);
  b.fill(0xBB);
  const std::vector<GetBlocksMsg> cases = {
      {{a, b}, Hash32{}},
      {{}, b},
  };
  // Count byte 02, hashes a and b, then 32 zero bytes for the empty stop hash.
  EXPECT_EQ(cases[0].Encode(), Hex("02" + kHashA + kHashB + std::string(64, '0')));
  for (const GetBlocksMsg& msg : cases) {
    SCOPED_TRACE(msg.BlockLocator.size());
    Bytes payload = msg.Encode();
    payload.push_back(0x01);  // bytes after the stop hash are ignored
    auto decoded = DecodeGetBlocksMsg(payload);
    ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
    EXPECT_EQ(*decoded, msg);
  }
}

TEST(GetBlocksMsg, RejectsShortLocatorOrStopHash) {
  struct Case {
    std::string name;
    std::string hex;
    util::Error want;
  };
  // The nine-byte largest count with one hash after it is reported as truncated; "02" with exactly
  // two hashes leaves nothing for the stop hash.
  const std::vector<Case> cases = {
      {"empty", "", primitives::errInvalidVarInt},
      {"three claimed, two sent", "03" + kHashA + kHashB, errGetBlocksMsgTruncated},
      {"largest count", "ffffffffffffffffff" + kHashA, errGetBlocksMsgTruncated},
      {"31-byte stop hash", "01" + kHashA + kHashB.substr(0, 62), errGetBlocksMsgMissingStopHash},
      {"locator fills the payload", "02" + kHashA + kHashB, errGetBlocksMsgMissingStopHash},
      {"count only", "00", errGetBlocksMsgMissingStopHash},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = DecodeGetBlocksMsg(Hex(c.hex));
    ASSERT_FALSE(decoded.ok());
    EXPECT_TRUE(decoded.error().SameAs(c.want)) << decoded.error().Message();
  }
}

}  // namespace
}  // namespace crvn::network

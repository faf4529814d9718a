/*
 * Checks that ping and pong carry their nonce as eight little-endian bytes. It also checks that
 * the ping decoder accepts any payload of at least eight bytes, ignoring the rest, and that
 * shorter payloads fail with errPingMsgTooShort.
 */
#include "network/ping_msg.h"

#include <gtest/gtest.h>

#include "network/message_errors.h"
#include "primitives/test_bytes.h"

namespace crvn::network {
namespace {

using primitives::testing::Hex;

TEST(PingMsg, NonceTravelsAsEightLittleEndianBytes) {
  EXPECT_EQ(PingMsg{0x0102030405060708}.Encode(), Hex("0807060504030201"));
  EXPECT_EQ(PongMsg{0x0102030405060708}.Encode(), Hex("0807060504030201"));

  struct Case {
    std::string hex;
    bool ok;
  };
  // Seven bytes and an empty payload both fall short of the eight-byte nonce.
  const std::vector<Case> cases = {
      {"0807060504030201", true},
      {"0807060504030201ffff", true},
      {"08070605040302", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    auto decoded = DecodePingMsg(Hex(c.hex));
    ASSERT_EQ(decoded.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(decoded->Nonce, 0x0102030405060708u);
    } else {
      EXPECT_TRUE(decoded.error().SameAs(errPingMsgTooShort));
    }
  }
}

}  // namespace
}  // namespace crvn::network

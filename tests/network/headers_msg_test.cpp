/*
 * Tests the headers message codec. DecodeHeadersMsg reads a count, then that many serialized
 * headers, each followed by an integer it skips. EncodeHeadersMsg writes that integer as a single
 * zero byte. Payloads are built by joining hex pieces and serialized headers, and each failure is
 * matched against a named error with SameAs.
 */
#include "network/headers_msg.h"

#include <gtest/gtest.h>

#include "network/message_errors.h"
#include "primitives/errors.h"
#include "primitives/test_bytes.h"

namespace crvn::network {
namespace {

using primitives::BlockHeader;
using primitives::testing::Hex;

// Height sets the previous-hash bytes, the timestamp and the height, so headers of different
// heights compare unequal.
BlockHeader header(uint64_t height) {
  BlockHeader h;
  h.PreviousHash.fill(static_cast<uint8_t>(height));
  h.Timestamp = 1700000000 + static_cast<int64_t>(height);
  h.Bits = 0x207fffff;
  h.Height = height;
  return h;
}

// Copies the parts in order into one buffer.
Bytes cat(std::initializer_list<ByteSpan> parts) {
  Bytes out;
  for (ByteSpan p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(HeadersMsg, DecodesHeadersWithOrWithoutTheTrailingInteger) {
  const auto h1 = header(1).Serialize();
  const auto h2 = header(2).Serialize();
  struct Case {
    std::string name;
    Bytes payload;
    std::vector<BlockHeader> want;
  };
  // Trailing integers may take the three-byte fd form or the nine-byte ff form. Anything after the
  // last one is left unread.
  const std::vector<Case> cases = {
      {"as encoded", EncodeHeadersMsg({{header(1), header(2)}}), {header(1), header(2)}},
      {"none", Hex("00"), {}},
      {"one, no trailing integer", cat({Hex("01"), h1}), {header(1)}},
      {"long trailing integers", cat({Hex("02"), h1, Hex("fd0100"), h2, Hex("ff0000000000000000")}),
       {header(1), header(2)}},
      {"bytes after the last integer", cat({Hex("01"), h1, Hex("00 aabbcc")}), {header(1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = DecodeHeadersMsg(c.payload);
    ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
    EXPECT_EQ(decoded->Headers, c.want);
  }
  // One header encodes as count 01, the serialized header, then 00 as its trailing integer.
  EXPECT_EQ(EncodeHeadersMsg({{header(1)}}), cat({Hex("01"), h1, Hex("00")}));
}

TEST(HeadersMsg, RejectsShortHeadersAndCutIntegers) {
  const auto h1 = header(1).Serialize();
  // A header cut short to its first 95 bytes.
  const ByteSpan cut = ByteSpan(h1).first(95);
  struct Case {
    std::string name;
    Bytes payload;
    util::Error want;
  };
  // An empty payload fails at the count. A count in the largest nine-byte form is reported as
  // truncated, like any count the bytes cannot hold. A cut trailing integer fails as an invalid
  // var int instead.
  const std::vector<Case> cases = {
      {"empty", {}, primitives::errInvalidVarInt},
      {"count larger than the bytes", cat({Hex("02"), h1, Hex("00")}), errHeadersMsgTruncated},
      {"largest count", cat({Hex("ffffffffffffffffff"), h1}), errHeadersMsgTruncated},
      // The count passes (194 bytes hold two headers) but the integer takes three.
      {"second header cut", cat({Hex("02"), h1, Hex("fd0000"), cut}), errHeadersMsgTruncated},
      {"cut trailing integer", cat({Hex("01"), h1, Hex("fd01")}), primitives::errInvalidVarInt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = DecodeHeadersMsg(c.payload);
    ASSERT_FALSE(decoded.ok());
    EXPECT_TRUE(decoded.error().SameAs(c.want)) << decoded.error().Message();
  }
}

}  // namespace
}  // namespace crvn::network

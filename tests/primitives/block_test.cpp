/*
 * Checks the block header's fixed 96-byte little-endian layout and its double SHA3-256 hash, and
 * decoding from the first 96 bytes of longer input. It also checks blocks encoded as header,
 * varint transaction count and transactions: their round trip and the sentinel returned for cut
 * input.
 */
#include "primitives/block.h"

#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "primitives/errors.h"
#include "test_bytes.h"

namespace crvn::primitives {
namespace {

using testing::Hex;

// Every field gets a distinct non-zero value and Timestamp is negative, so a swapped, mis-sized or
// sign-mangled field changes the expected bytes.
BlockHeader sampleHeader() {
  BlockHeader h;
  h.Version = 0x01020304;
  h.PreviousHash.fill(0xAA);
  h.MerkleRoot.fill(0xBB);
  h.Timestamp = -2;
  h.Bits = 0x207fffff;
  h.Nonce = 0x1122334455667788;
  h.Height = 0x0102;
  return h;
}

TEST(BlockHeader, EncodesTheFixedLayout) {
  // Version 4 bytes, two 32-byte hashes of 0xAA and 0xBB, timestamp -2 in 8 bytes, bits in 4,
  // nonce in 8 and height in 8: 4+32+32+8+4+8+8 = 96 bytes, and the hash is taken over exactly
  // these.
  const Bytes want = Hex("04030201" + std::string(64, 'a') + std::string(64, 'b') +
                         "feffffffffffffff ffff7f20 8877665544332211 0201000000000000");
  const HeaderBytes got = sampleHeader().Serialize();
  EXPECT_EQ(Bytes(got.begin(), got.end()), want);
  EXPECT_EQ(sampleHeader().Hash(), crypto::DoubleSHA3256(want));
}

TEST(BlockHeader, DecodesFromTheFirst96Bytes) {
  const HeaderBytes encoded = sampleHeader().Serialize();
  Bytes longer(encoded.begin(), encoded.end());
  longer.insert(longer.end(), {1, 2, 3, 4});
  struct Case {
    size_t size;
    bool ok;
  };
  // 95 bytes is one short of a header, while 100 shows that bytes after the first 96 are ignored.
  for (const Case c : {Case{95, false}, Case{96, true}, Case{100, true}}) {
    SCOPED_TRACE(c.size);
    auto decoded = DeserializeBlockHeader(ByteSpan(longer).first(c.size));
    ASSERT_EQ(decoded.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*decoded, sampleHeader());
    } else {
      EXPECT_TRUE(util::Is(decoded.error(), errTooShort));
      EXPECT_EQ(decoded.error().Message(), "data too short for deserialization");
    }
  }
}

TEST(BlockHeader, HeightIsPartOfTheHash) {
  BlockHeader other = sampleHeader();
  other.Height += 1;
  EXPECT_NE(other.Hash(), sampleHeader().Hash());
}

// A header alone (96 bytes) and a header with a zero count (97 bytes) both decode to no
// transactions, so a missing count reads as zero.
TEST(Block, HeaderAloneOrWithZeroCountHasNoTransactions) {
  const Block empty{sampleHeader(), {}};
  const Bytes encoded = empty.Serialize();
  ASSERT_EQ(encoded.size(), 97u);
  EXPECT_EQ(encoded.back(), 0x00);
  for (size_t size : {96u, 97u}) {
    SCOPED_TRACE(size);
    auto decoded = DeserializeBlock(ByteSpan(encoded).first(size));
    ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
    EXPECT_EQ(decoded->Header, sampleHeader());
    EXPECT_TRUE(decoded->Txs.empty());
  }
}

TEST(Block, RoundTripsTransactions) {
  Transaction tx;
  tx.Inputs.push_back({kNullOutPoint, Bytes{0x01, 0x00}, 0xFFFFFFFF});
  tx.Outputs.push_back({50, Bytes(25, 0x11)});
  const Block block{sampleHeader(), {std::make_shared<const Transaction>(tx),
                                     std::make_shared<const Transaction>(tx)}};
  Bytes encoded = block.Serialize();
  // SerializedSize must equal the length Serialize actually produces.
  EXPECT_EQ(encoded.size(), block.SerializedSize());
  encoded.push_back(0x42);  // ignored

  auto decoded = DeserializeBlock(encoded);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  EXPECT_EQ(decoded->Header, block.Header);
  ASSERT_EQ(decoded->Txs.size(), 2u);
  EXPECT_EQ(*decoded->Txs[0], tx);
  EXPECT_EQ(*decoded->Txs[1], tx);
}

TEST(Block, ShortInputFailsWithTheDecoderSentinel) {
  Transaction tx;
  tx.Outputs.push_back({50, Bytes(25, 0x11)});
  const Bytes encoded = Block{sampleHeader(), {std::make_shared<const Transaction>(tx)}}.Serialize();
  struct Case {
    size_t size;
    const util::Error* want;
  };
  // The last case cuts the final byte of the transaction, so the failure arises inside transaction
  // decoding and util::Is must still find errTooShort there.
  const std::vector<Case> cases = {
      {0, &errTooShort},
      {95, &errTooShort},
      {encoded.size() - 1, &errTooShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    auto decoded = DeserializeBlock(ByteSpan(encoded).first(c.size));
    ASSERT_FALSE(decoded.ok());
    EXPECT_TRUE(util::Is(decoded.error(), *c.want));
  }
  // A full header followed by only the 0xFD marker of a two-byte count fails as an invalid varint,
  // not as too short.
  Bytes cutCount(encoded.begin(), encoded.begin() + 96);
  cutCount.push_back(0xFD);
  auto decoded = DeserializeBlock(cutCount);
  ASSERT_FALSE(decoded.ok());
  EXPECT_TRUE(util::Is(decoded.error(), errInvalidVarInt));
}

}  // namespace
}  // namespace crvn::primitives

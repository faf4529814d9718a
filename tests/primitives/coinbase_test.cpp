/*
 * Checks how a block height is encoded for a script and how a coinbase transaction is built from
 * height, value, pay-to script and extra nonce.
 */
#include "primitives/coinbase.h"

#include <gtest/gtest.h>

#include "test_bytes.h"

namespace crvn::primitives {
namespace {

using testing::Hex;

TEST(EncodeScriptHeight, MinimalLittleEndianWithSignPadding) {
  struct Case {
    uint64_t height;
    std::string hex;
  };
  // A length byte, then the minimal little-endian bytes, plus a zero byte when the top bit of the
  // last byte is set: 128 is 0x80 and so becomes 028000, 0 still takes one byte (0100), and
  // UINT64_MAX needs nine.
  const std::vector<Case> cases = {
      {0, "0100"},         {1, "0101"},         {127, "017f"},
      {128, "028000"},     {255, "02ff00"},     {256, "020001"},
      {2016, "02e007"},    {65535, "03ffff00"}, {210000, "03503403"},
      {UINT64_MAX, "09ffffffffffffffff00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(encodeScriptHeight(c.height), Hex(c.hex));
  }
}

TEST(NewCoinbaseTx, BuildsScriptSigFromHeightNonceAndText) {
  const Bytes genesisText(kGenesisCoinbaseText.begin(), kGenesisCoinbaseText.end());
  struct Case {
    uint64_t height;
    uint64_t extraNonce;
    Bytes scriptSig;
  };
  // The script is the encoded height followed by the eight-byte little-endian extra nonce; only at
  // height 0 is kGenesisCoinbaseText appended, giving 49 bytes.
  Bytes atZero = Hex("0100 0000000000000000");
  atZero.insert(atZero.end(), genesisText.begin(), genesisText.end());
  const std::vector<Case> cases = {
      {0, 0, atZero},
      {1, 0, Hex("0101 0000000000000000")},
      {128, 0x0102030405060708, Hex("028000 0807060504030201")},
  };
  const Bytes payTo(25, 0x33);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const Transaction tx = NewCoinbaseTx(c.height, 5'000'000'000, payTo, c.extraNonce);
    EXPECT_TRUE(tx.IsCoinbase());
    EXPECT_EQ(tx.Version, 1u);
    EXPECT_EQ(tx.LockTime, 0u);
    ASSERT_EQ(tx.Inputs.size(), 1u);
    EXPECT_EQ(tx.Inputs[0].ScriptSig, c.scriptSig);
    EXPECT_EQ(tx.Inputs[0].Sequence, 0xFFFFFFFFu);
    ASSERT_EQ(tx.Outputs.size(), 1u);
    EXPECT_EQ(tx.Outputs[0], (TxOutput{5'000'000'000, payTo}));
  }
  EXPECT_EQ(atZero.size(), 49u);
}

TEST(NewCoinbaseTx, ExtraNonceChangesTheId) {
  const Bytes payTo(25, 0x33);
  EXPECT_NE(NewCoinbaseTx(5, 1, payTo, 0).TxID(), NewCoinbaseTx(5, 1, payTo, 1).TxID());
}

}  // namespace
}  // namespace crvn::primitives

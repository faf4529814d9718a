/*
 * Checks that the tx and block message decoders read the encodings that Transaction::Serialize and
 * Block::Serialize produce and ignore trailing bytes. It also checks that cut or malformed
 * payloads yield the record decoders' sentinel errors exactly as those decoders return them.
 */
#include "network/tx_block_msg.h"

#include <gtest/gtest.h>

#include "primitives/errors.h"
#include "primitives/test_bytes.h"

namespace crvn::network {
namespace {

using primitives::Transaction;
using primitives::testing::Hex;

// One input spending output 1 of an all-0x5A transaction id with a three-byte script, and one
// 5000-unit output; decoded results are compared with a fresh call, so the sample must be the same
// on every call.
Transaction sampleTx() {
  Transaction tx;
  primitives::TxInput in;
  in.PreviousOutput.TxID.fill(0x5A);
  in.PreviousOutput.Index = 1;
  in.ScriptSig = {1, 2, 3};
  tx.Inputs.push_back(in);
  tx.Outputs.push_back({5000, {0x76, 0xA9}});
  return tx;
}

TEST(TxBlockMsg, DecodeTheStoredEncodings) {
  Bytes txPayload = sampleTx().Serialize();
  txPayload.push_back(0x99);  // bytes after the transaction are ignored
  auto tx = DecodeTxMsg(txPayload);
  ASSERT_TRUE(tx.ok()) << tx.error().Message();
  ASSERT_NE(tx->Tx, nullptr);
  EXPECT_EQ(*tx->Tx, sampleTx());

  primitives::Block block;
  block.Header.Height = 7;
  block.Txs.push_back(std::make_shared<const Transaction>(sampleTx()));
  auto decoded = DecodeBlockMsg(block.Serialize());
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  EXPECT_EQ(decoded->Block.Header, block.Header);
  ASSERT_EQ(decoded->Block.Txs.size(), 1u);
  EXPECT_EQ(*decoded->Block.Txs[0], sampleTx());
}

// The record decoders' sentinels come back as they are, not wrapped.
TEST(TxBlockMsg, DecoderErrorsPassThroughUnchanged) {
  const Bytes tx = sampleTx().Serialize();
  const auto header = primitives::BlockHeader{}.Serialize();
  // A 0xFD byte after a complete header opens a two-byte varint count that never follows, so the
  // count itself is cut rather than the header.
  const Bytes headerOnly(header.begin(), header.end());
  Bytes cutCount = headerOnly;
  cutCount.push_back(0xFD);
  struct Case {
    std::string name;
    bool block;
    Bytes payload;
    util::Error want;
  };
  // The cut tx has four bytes and then a lone 0xFD varint marker, and the short block lacks one
  // byte of the 96-byte header; each case expects the sentinel itself, compared with SameAs.
  const std::vector<Case> cases = {
      {"empty tx", false, {}, primitives::errTooShort},
      {"tx cut in its lock time", false, Bytes(tx.begin(), tx.end() - 1), primitives::errTooShort},
      {"tx with cut input count", false, Hex("01000000 fd"), primitives::errInvalidVarInt},
      {"block of 95 bytes", true, Bytes(header.begin(), header.end() - 1), primitives::errTooShort},
      {"block with cut tx count", true, cutCount, primitives::errInvalidVarInt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const util::Error err =
        c.block ? DecodeBlockMsg(c.payload).error() : DecodeTxMsg(c.payload).error();
    EXPECT_TRUE(err.SameAs(c.want)) << err.Message();
  }
}

}  // namespace
}  // namespace crvn::network

/*
 * Checks that the genesis block is built entirely from a network's parameter set. Its single
 * coinbase holds only the genesis text and pays the initial reward to the burn script, and its
 * header fields are fixed. Building it twice gives the same bytes, and main and test networks
 * differ only in the timestamp.
 */
#include "chain/genesis.h"

#include <gtest/gtest.h>

#include "primitives/coinbase.h"
#include "util/hex.h"

namespace crvn::chain {
namespace {

TEST(Genesis, BurnScriptPaysTheZeroHash) {
  // The P2PKH template around a hash of 20 zero bytes, which is 40 hex zeros.
  EXPECT_EQ(util::HexEncode(burnScript()), "76a914" + std::string(40, '0') + "88ac");
}

TEST(Genesis, CoinbaseCarriesOnlyTheText) {
  const primitives::Transaction tx = createGenesisCoinbase(7, burnScript());
  ASSERT_EQ(tx.Inputs.size(), 1u);
  const Bytes& scriptSig = tx.Inputs[0].ScriptSig;
  // The scriptSig is only the text, so its size is the text's length; no height or nonce bytes are
  // added.
  EXPECT_EQ(scriptSig.size(), 39u);
  EXPECT_EQ(std::string(scriptSig.begin(), scriptSig.end()), primitives::kGenesisCoinbaseText);
  EXPECT_TRUE(tx.IsCoinbase());
  EXPECT_EQ(tx.Inputs[0].Sequence, 0xFFFFFFFFu);
  ASSERT_EQ(tx.Outputs.size(), 1u);
  EXPECT_EQ(tx.Outputs[0], (primitives::TxOutput{7, burnScript()}));
}

TEST(Genesis, BlockFollowsTheParameterSet) {
  for (const ChainParams* p : {&MainNetParams(), &TestNetParams()}) {
    SCOPED_TRACE(p->Name);
    const primitives::Block block = GenesisBlock(*p);
    ASSERT_EQ(block.Txs.size(), 1u);
    EXPECT_EQ(*block.Txs[0], createGenesisCoinbase(p->InitialReward, burnScript()));
    const primitives::BlockHeader& h = block.Header;
    EXPECT_EQ(h.Version, 1u);
    EXPECT_EQ(h.PreviousHash, Hash32{});
    // With one transaction in the block, the merkle root is that transaction's txid.
    EXPECT_EQ(h.MerkleRoot, block.Txs[0]->TxID());
    EXPECT_EQ(h.Timestamp, p->GenesisTimestamp);
    EXPECT_EQ(h.Bits, p->GenesisBits);
    EXPECT_EQ(h.Nonce, 0u);
    EXPECT_EQ(h.Height, 0u);
  }
}

TEST(Genesis, DeterministicAndDistinctPerNetwork) {
  const primitives::Block main = GenesisBlock(MainNetParams());
  EXPECT_EQ(main.Serialize(), GenesisBlock(MainNetParams()).Serialize());
  EXPECT_EQ(main.Header.Hash(), GenesisBlock(MainNetParams()).Header.Hash());

  primitives::Block test = GenesisBlock(TestNetParams());
  EXPECT_NE(main.Header.Hash(), test.Header.Hash());
  test.Header.Timestamp = main.Header.Timestamp;  // the only difference
  // Once the timestamps match, the bytes are equal, so the bits, reward and coinbase agree across
  // both networks.
  EXPECT_EQ(main.Serialize(), test.Serialize());
}

}  // namespace
}  // namespace crvn::chain

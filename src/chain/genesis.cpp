/*
 * Builds each network's genesis block from its parameters: a block holding one coinbase that pays
 * the initial reward to an unspendable P2PKH script, under a header whose merkle root is computed
 * over that single transaction.
 */
#include "chain/genesis.h"

#include <memory>

#include "primitives/coinbase.h"
#include "primitives/merkle.h"
#include "primitives/p2pkh.h"

namespace crvn::chain {

Bytes burnScript() { return primitives::P2PKHScript(burnHash); }

primitives::Transaction createGenesisCoinbase(int64_t reward, ByteSpan scriptPubKey) {
  const ByteSpan text = AsBytes(primitives::kGenesisCoinbaseText);
  primitives::Transaction tx;
  tx.Version = 1;
  tx.Inputs.push_back(primitives::TxInput{primitives::kNullOutPoint,
                                          Bytes(text.begin(), text.end()), 0xFFFFFFFF});
  tx.Outputs.push_back(
      primitives::TxOutput{reward, Bytes(scriptPubKey.begin(), scriptPubKey.end())});
  tx.LockTime = 0;
  return tx;
}

primitives::Block GenesisBlock(const ChainParams& params) {
  primitives::Block block;
  block.Txs.push_back(std::make_shared<const primitives::Transaction>(
      createGenesisCoinbase(params.InitialReward, burnScript())));
  primitives::BlockHeader& h = block.Header;
  h.Version = 1;
  h.PreviousHash = Hash32{};
  // The root is computed after the coinbase is pushed because it covers block.Txs as they stand at
  // this point.
  h.MerkleRoot = primitives::CalcMerkleRoot(block.Txs);
  h.Timestamp = params.GenesisTimestamp;
  h.Bits = params.GenesisBits;
  h.Nonce = 0;
  // The header carries its height explicitly; the genesis block is the only one at 0.
  h.Height = 0;
  return block;
}

}  // namespace crvn::chain

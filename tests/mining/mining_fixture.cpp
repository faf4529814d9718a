/*
 * Builds on ChainHarness in two ways: MineToOthers submits harness blocks that pay a fixed
 * unrelated key, and MineCoinbaseTo assembles a one-transaction block on the current tip by hand,
 * sealing it and handing it straight to the chain. The second returns the miner's coinbase output
 * as a Coin, so a test can later spend it.
 */
#include "mining_fixture.h"

#include "primitives/coinbase.h"

namespace crvn::mining::testing {

chain::ChainParams MainNet() { return chain::MainNetParams(); }
chain::ChainParams TestNet() { return chain::TestNetParams(); }

void MiningChain::MineToOthers(int count) {
  // Key 0x77 belongs to no test's watched payee, so these coinbases change no balance a test
  // checks.
  const Bytes other = chain::testutil::MakeKey(0x77).script;
  for (int i = 0; i < count; ++i) {
    ASSERT_FALSE(harness_.Submit(chain::testutil::BlockRecipe().Payee(other)));
  }
}

Coin MiningChain::MineCoinbaseTo(const Bytes& script, int64_t value) {
  primitives::Block block;
  const primitives::BlockHeader tip = Chain().BestHeader();
  block.Header.PreviousHash = tip.Hash();
  block.Header.Height = tip.Height + 1;
  // One second past the tip keeps the timestamp strictly increasing from block to block.
  block.Header.Timestamp = tip.Timestamp + 1;
  // The bits are taken from the chain's own next-bits calculation so the block passes its
  // difficulty check.
  block.Header.Bits = *Chain().CalcNextBits();
  primitives::Transaction cb = primitives::NewCoinbaseTx(block.Header.Height, value, script, 0);
  const chain::ChainParams& params = harness_.Params();
  // On a network with an admin script, the admin fee goes in as a second output, leaving the
  // miner's output at index 0 as the returned Coin assumes.
  if (Bytes admin = params.AdminScript(); !admin.empty()) cb.Outputs.push_back({params.AdminFeeAtoms, admin});
  // The id is read before cb is moved into the block.
  const Hash32 txid = cb.TxID();
  block.Txs.push_back(std::make_shared<const primitives::Transaction>(std::move(cb)));
  chain::testutil::Seal(block);
  // An EXPECT rather than ASSERT, since the function returns a value; a refusal still fails the
  // test.
  EXPECT_FALSE(Chain().ProcessBlock(block));
  return Coin{{txid, 0}, value};
}

}  // namespace crvn::mining::testing

#include "mining/block_template.h"

#include "chain/validation.h"
#include "primitives/coinbase.h"
#include "primitives/merkle.h"
#include "mining/tx_selection.h"

namespace crvn::mining {

const util::Error ErrTemplateStopped = util::Error::New("stopped while waiting for the clock");

namespace {

// The coinbase of a block at height: value to script, less the admin fee paid
// by an output of its own in front when the network charges one below value.
primitives::TxRef buildCoinbase(const chain::ChainParams& params, uint64_t height, int64_t value,
                                ByteSpan script, uint64_t extraNonce) {
  primitives::Transaction cb = primitives::NewCoinbaseTx(height, value, script, extraNonce);
  Bytes admin = params.AdminScript();
  if (!admin.empty() && params.AdminFeeAtoms < value) {
    cb.Outputs[0].Value = value - params.AdminFeeAtoms;
    cb.Outputs.insert(cb.Outputs.begin(), primitives::TxOutput{params.AdminFeeAtoms, std::move(admin)});
  }
  return std::make_shared<const primitives::Transaction>(std::move(cb));
}

}  // namespace

util::Result<BlockTemplate> newBlockTemplateWithClock(chain::Blockchain* bc, mempool::TxPool* pool,
                                                      ByteSpan coinbaseScript, uint64_t extraNonce,
                                                      std::stop_token stop, const TemplateClock& clock) {
  if (bc == nullptr) return util::Error::New("blockchain is nil");
  if (coinbaseScript.empty()) return util::Error::New("coinbase script is empty");

  // One read of the tip: its hash, height, time and the next bits must all
  // belong to the same block, however fast blocks arrive.
  auto base = bc->GetNextBlockBase();
  if (!base) return util::Wrap(base.error(), "calc next bits");
  const primitives::BlockHeader& tip = base->Tip;

  BlockTemplate t;
  t.Height = tip.Height + 1;
  t.Bits = base->Bits;
  t.CoinbaseValue = chain::CalcBlockSubsidy(t.Height, bc->Params());

  std::vector<primitives::TxRef> candidates;
  if (pool != nullptr) candidates = pool->GetSorted(kMaxTemplateCandidates);
  std::vector<primitives::TxRef> selected =
      selectTransactions(candidates, bc->UTXOSet(), t.Height, bc->Params());

  t.Txs.reserve(selected.size() + 1);
  t.Txs.push_back(buildCoinbase(bc->Params(), t.Height, t.CoinbaseValue, coinbaseScript, extraNonce));
  t.Txs.insert(t.Txs.end(), selected.begin(), selected.end());

  t.Header.Version = 1;
  t.Header.PreviousHash = tip.Hash();
  t.Header.MerkleRoot = primitives::CalcMerkleRoot(t.Txs);
  t.Header.Timestamp = templateTimestamp(tip.Timestamp, clock.Now());
  t.Header.Bits = t.Bits;
  t.Header.Nonce = 0;
  t.Header.Height = t.Height;
  if (!waitForFutureLimit(t.Header.Timestamp, clock, stop)) return ErrTemplateStopped;
  return t;
}

util::Result<BlockTemplate> NewBlockTemplate(chain::Blockchain* bc, mempool::TxPool* pool,
                                             ByteSpan coinbaseScript, uint64_t extraNonce,
                                             std::stop_token stop) {
  return newBlockTemplateWithClock(bc, pool, coinbaseScript, extraNonce, std::move(stop),
                                   SystemTemplateClock());
}

}  // namespace crvn::mining

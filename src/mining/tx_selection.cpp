#include "mining/tx_selection.h"

#include <fmt/format.h>

#include <unordered_set>

#include "chain/validation.h"
#include "util/hex.h"

namespace crvn::mining {

namespace {

int64_t wrappingAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Adds tx's outpoints to spent unless one of them is there already (or repeats
// within tx); spent is unchanged then.
bool claimOutpoints(const primitives::Transaction& tx, std::unordered_set<primitives::OutPoint>& spent) {
  std::unordered_set<primitives::OutPoint> mine;
  for (const auto& in : tx.Inputs) {
    if (spent.contains(in.PreviousOutput) || !mine.insert(in.PreviousOutput).second) return false;
  }
  spent.insert(mine.begin(), mine.end());
  return true;
}

}  // namespace

util::Result<int64_t> calcTxFee(const primitives::Transaction& tx, const chain::UTXOView& utxo) {
  int64_t in = 0;
  for (const auto& input : tx.Inputs) {
    const auto& op = input.PreviousOutput;
    std::optional<chain::UTXO> prev = utxo.Get(op);
    if (!prev) return util::Error::New(fmt::format("UTXO not found: {}:{}", util::HexEncode(op.TxID), op.Index));
    in = wrappingAdd(in, prev->Value);
  }
  int64_t out = 0;
  for (const auto& output : tx.Outputs) out = wrappingAdd(out, output.Value);
  return wrappingAdd(in, static_cast<int64_t>(0 - static_cast<uint64_t>(out)));
}

std::vector<primitives::TxRef> selectTransactions(std::span<const primitives::TxRef> candidates,
                                                  const chain::UTXOView& utxo, uint64_t height,
                                                  const chain::ChainParams& params) {
  std::vector<primitives::TxRef> selected;
  std::unordered_set<primitives::OutPoint> spent;
  for (const primitives::TxRef& tx : candidates) {
    if (!tx || tx->IsCoinbase()) continue;
    auto fee = calcTxFee(*tx, utxo);
    if (!fee || *fee < 0) continue;
    // The rules run before the outpoints are claimed, so a refused candidate
    // leaves its inputs free for a later one.
    if (chain::ValidateTx(*tx, utxo, height, params)) continue;
    if (!claimOutpoints(*tx, spent)) continue;
    selected.push_back(tx);
  }
  return selected;
}

}  // namespace crvn::mining

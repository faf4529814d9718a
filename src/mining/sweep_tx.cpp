/*
 * Decides which outputs a sweep spends. It decodes the payout address to its hash, collects the
 * outpoints that pooled transactions already spend, keeps the outputs that a block at the next
 * height may spend, and caps that set by value. The sweeper calls pooledSpends, then
 * spendableOutputs, then sweepInputs.
 */
#include "mining/sweep_tx.h"

#include <fmt/format.h>

#include <algorithm>

#include "chain/validation.h"
#include "crypto/base58.h"

namespace crvn::mining {

util::Result<Hash20> decodeP2PKHAddress(std::string_view addr) {
  auto decoded = crypto::Base58CheckDecode(addr);
  if (!decoded) return util::Wrap(decoded.error(), "base58 decode");
  Hash20 hash{};
  if (decoded->payload.size() != hash.size()) {
    return util::Error::New(fmt::format("expected 20-byte hash160, got {} bytes", decoded->payload.size()));
  }
  std::copy(decoded->payload.begin(), decoded->payload.end(), hash.begin());
  return hash;
}

std::unordered_set<primitives::OutPoint> pooledSpends(const mempool::TxPool& pool) {
  std::unordered_set<primitives::OutPoint> spent;
  for (const primitives::TxRef& tx : pool.GetAll()) {
    for (const auto& in : tx->Inputs) spent.insert(in.PreviousOutput);
  }
  return spent;
}

std::vector<chain::UTXO> spendableOutputs(std::span<const chain::UTXO> utxos, uint64_t nextHeight,
                                          const std::unordered_set<primitives::OutPoint>& pooled) {
  std::vector<chain::UTXO> out;
  for (const chain::UTXO& u : utxos) {
    const bool immature =
        u.IsCoinbase && (nextHeight < u.Height || nextHeight - u.Height < chain::kCoinbaseMaturity);
    if (immature || pooled.contains(primitives::OutPoint{u.TxID, u.Index})) continue;
    out.push_back(u);
  }
  return out;
}

std::vector<chain::UTXO> sweepInputs(std::vector<chain::UTXO> spendable, int64_t threshold,
                                     size_t maxInputs) {
  int64_t balance = 0;
  for (const chain::UTXO& u : spendable) balance += u.Value;
  // The threshold is checked against the whole balance before the cap, so a capped sweep may move
  // less than threshold.
  if (balance < threshold) return {};
  if (spendable.size() > maxInputs) {
    // The stable sort keeps outputs of equal value in their given order, so the same input list
    // always yields the same selection.
    std::stable_sort(spendable.begin(), spendable.end(),
                     [](const chain::UTXO& a, const chain::UTXO& b) { return a.Value > b.Value; });
    spendable.resize(maxInputs);
  }
  return spendable;
}

}  // namespace crvn::mining

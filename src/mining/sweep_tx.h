#pragma once
// The pieces of a payout sweep that need no running sweeper: the payout address,
// which of the miner's outputs the next block may spend, and their total.

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "chain/utxo.h"
#include "mempool/tx_pool.h"
#include "util/bytes.h"
#include "util/result.h"

namespace crvn::mining {

// The 20-byte public-key hash of a Base58Check address; its version byte is not
// compared with any network's. Fails with "base58 decode: %w" or "expected
// 20-byte hash160, got %d bytes".
util::Result<Hash20> decodeP2PKHAddress(std::string_view addr);

// Every outpoint that some pooled transaction spends.
std::unordered_set<primitives::OutPoint> pooledSpends(const mempool::TxPool& pool);

// The most inputs one sweep takes. Each input's signature hash covers the whole
// transaction, so signing and checking a sweep grows with the square of its inputs.
inline constexpr size_t kMaxSweepInputs = 200;

// The outputs, in their order, that a block at nextHeight may spend: a coinbase
// output only once it is 100 blocks deep there, and none that pooled spends.
std::vector<chain::UTXO> spendableOutputs(std::span<const chain::UTXO> utxos, uint64_t nextHeight,
                                          const std::unordered_set<primitives::OutPoint>& pooled);

// The outputs one sweep spends: none while the whole spendable balance is below
// threshold; else all of them, or the maxInputs largest (equal values in their
// order) when there are more, so that a sweep stays small however long the miner
// ran alone. The rest wait for the next sweep.
std::vector<chain::UTXO> sweepInputs(std::vector<chain::UTXO> spendable, int64_t threshold,
                                     size_t maxInputs = kMaxSweepInputs);

}  // namespace crvn::mining

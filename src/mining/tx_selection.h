#pragma once
// Which pooled transactions a new block may carry.

#include <cstdint>
#include <span>
#include <vector>

#include "chain/params.h"
#include "chain/utxo.h"
#include "primitives/transaction.h"
#include "util/result.h"

namespace crvn::mining {

// The transaction's fee: its input total (each input looked up in utxo) minus its
// output total, with two's-complement wrap-around; may be negative. Fails with
// "UTXO not found: %x:%d" (outpoint txid, index) at the first input not found.
util::Result<int64_t> calcTxFee(const primitives::Transaction& tx, const chain::UTXOView& utxo);

// The candidates, in their order, that a block at height may carry together: each
// has a fee of at least 0, passes every transaction rule (ValidateTx) against the
// unspent outputs as utxo holds them, and spends no outpoint twice, neither within
// itself nor together with a candidate selected before it. Null entries and
// coinbase transactions are left out. Never fails; an unfit candidate is skipped.
std::vector<primitives::TxRef> selectTransactions(std::span<const primitives::TxRef> candidates,
                                                  const chain::UTXOView& utxo, uint64_t height,
                                                  const chain::ChainParams& params);

}  // namespace crvn::mining

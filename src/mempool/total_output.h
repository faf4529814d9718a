#pragma once
// The total output of a transaction: the plain sum of its output values, the key
// by which the pool orders, keeps and evicts its entries.

#include <cstdint>

#include "primitives/transaction.h"

namespace crvn::mempool {

// Sum of tx's output values in atoms; 0 for no outputs. A sum beyond the int64
// range saturates at INT64_MAX (or INT64_MIN for negative values) instead of
// wrapping.
int64_t TotalOutput(const primitives::Transaction& tx);

}  // namespace crvn::mempool

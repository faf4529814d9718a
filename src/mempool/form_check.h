#pragma once
// The form a transaction needs to enter the pool. Only its shape is checked: no
// UTXO look-up, no script or signature check, no fee.

#include "primitives/transaction.h"
#include "util/error.h"

namespace crvn::mempool {

// Empty when tx may be pooled. Otherwise the first failing rule, in this order:
// "cannot add nil transaction" (null tx), "coinbase transactions cannot be added to
// the mempool", "transaction has no inputs", "transaction has no outputs",
// "transaction output has non-positive value at index N" (lowest such N).
util::Error CheckForm(const primitives::TxRef& tx);

}  // namespace crvn::mempool

#pragma once
// The merkle root that commits a block header to its transactions.

#include <span>
#include <vector>

#include "primitives/transaction.h"
#include "util/bytes.h"

namespace crvn::primitives {

// Pairs the transaction ids level by level (DoubleSHA3256 of left || right, the last
// id repeated when a level is odd) down to one hash. No transactions give 32 zero
// bytes; one gives its id. Entries must be non-null.
Hash32 CalcMerkleRoot(std::span<const TxRef> txs);

// The same root from the transaction ids already computed, in block order.
Hash32 MerkleRootFromIDs(std::vector<Hash32> ids);

}  // namespace crvn::primitives

#pragma once
// The address index: one empty-valued entry per (public-key hash, height, txid)
// for every P2PKH output of every stored block.

#include <cstdint>
#include <span>

#include "primitives/block.h"
#include "storage/db.h"
#include "util/bytes.h"

namespace crvn::chain {

// One transaction that paid a public-key hash, with the block holding it.
struct AddressTxRecord {
  primitives::TxRef Tx;
  Hash32 BlockHash{};
  uint64_t Height = 0;
  int64_t Timestamp = 0;
};

// Adds an entry to batch for every P2PKH output of the block (two outputs of one
// transaction to one hash give one key). Other scripts are not indexed.
void indexBlockAddresses(storage::Batch& batch, const primitives::Block& block);

// The same with the block's transaction ids already computed, in block order.
void indexBlockAddresses(storage::Batch& batch, const primitives::Block& block,
                         std::span<const Hash32> txids);

// Adds to batch the deletes of every entry indexBlockAddresses adds for the block.
void unindexBlockAddresses(storage::Batch& batch, const primitives::Block& block,
                           std::span<const Hash32> txids);

}  // namespace crvn::chain

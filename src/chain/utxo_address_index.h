#pragma once
// The index of unspent P2PKH outputs by public-key hash: one entry per output,
// keyed "ua/" + hash + txid + index (big-endian), so one prefix walk lists an
// address's outputs in the UTXO set's own key order. The value holds what the
// key and the script do not: value, height and the coinbase flag. The entries
// change in the same batch as the outputs they mirror.
#include <cstdint>
#include <functional>

#include "chain/utxo.h"
#include "storage/db.h"
#include "util/bytes.h"
#include "util/error.h"

namespace crvn::chain {

// Queues the entry for an output created at op, when its script is P2PKH.
void indexCreatedOutput(storage::Batch& batch, const primitives::OutPoint& op, const UTXO& utxo);

// Queues the removal of the entry for a spent output, when its script is P2PKH.
void indexSpentOutput(storage::Batch& batch, const primitives::OutPoint& op, const UTXO& utxo);

// Queues the record of the block the index is now up to date with.
void indexMarkTip(storage::Batch& batch, const Hash32& blockHash);

// Calls fn for every indexed output of pubKeyHash, by txid then index; entries
// that do not decode are skipped. Returns the store walk's error.
util::Error forEachIndexedUTXO(storage::DB& db, const Hash20& pubKeyHash,
                               const std::function<void(UTXO&&)>& fn);

// Rebuilds the index from the UTXO set unless it is recorded as up to date
// with tipHash (a store written before the index existed, or by a build that
// did not keep it). Logs its progress. Returns the first store error.
util::Error ensureUtxoAddressIndex(storage::DB& db, const Hash32& tipHash);

}  // namespace crvn::chain

#pragma once
// Unspent transaction outputs: one store record per output, keyed by outpoint,
// and one undo record per applied block listing the outputs it spent.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "primitives/block.h"
#include "storage/db.h"
#include "util/bytes.h"
#include "util/result.h"

namespace crvn::chain {

struct UTXO {
  Hash32 TxID{};
  uint32_t Index = 0;
  int64_t Value = 0;
  Bytes Script;
  uint64_t Height = 0;  // height of the block that created it
  bool IsCoinbase = false;

  // The 57+L byte record: txid, index (big-endian), value, script length, script,
  // height (little-endian), coinbase flag.
  Bytes Serialize() const;

  bool operator==(const UTXO&) const = default;
};

// Decodes a record. Fails with "utxo data too short: %d bytes", "utxo script length
// %d exceeds data" or "utxo data too short for height"; a record ending right after
// the height decodes with IsCoinbase false.
util::Result<UTXO> DeserializeUTXO(ByteSpan data);

struct spentUTXO {
  primitives::OutPoint outPoint;
  UTXO utxo;
};

// The undo record: a varint count, then per entry txid, index (big-endian), record
// length (little-endian u32) and the record. A block that spends nothing gives 00.
Bytes serializeUndoData(std::span<const spentUTXO> spent);

// Decodes an undo record. Fails with "undo record: %s" when it is truncated, claims
// more entries than it holds, or an entry's output does not decode.
util::Result<std::vector<spentUTXO>> deserializeUndoData(ByteSpan data);

// Read access to unspent outputs, as validation needs it.
class UTXOView {
 public:
  virtual ~UTXOView() = default;
  // The unspent output at op, or nullopt when it is absent, unreadable or corrupt.
  virtual std::optional<UTXO> Get(const primitives::OutPoint& op) const = 0;
};

class UTXOSet : public UTXOView {
 public:
  explicit UTXOSet(storage::DB& db) : db_(db) {}

  // One store read; any failure (missing, store error, corrupt record) is nullopt.
  std::optional<UTXO> Get(const primitives::OutPoint& op) const override;

  // Applies an accepted block in one batch of its own; returns the write error.
  util::Error Apply(const primitives::Block& block);

  // Adds the block's UTXO changes and undo record to batch: deletes of the outputs
  // it spends (looked up through spentSource, as the set was before the block),
  // puts of every output it creates, then the undo record; the address index
  // of unspent outputs changes alongside (utxo_address_index.h). txids are the block's
  // transaction ids in order.
  void AddBlockToBatch(storage::Batch& batch, const primitives::Block& block,
                       const Hash32& blockHash, std::span<const Hash32> txids,
                       const UTXOView& spentSource) const;

  // Adds to batch what takes the block's UTXO changes back: deletes of every output
  // it created, puts of the outputs it spent (spent, from its undo record), the
  // delete of its undo record, and the same changes to the address index of
  // unspent outputs, marked as up to date with the block's parent. txids are the
  // block's transaction ids in order.
  void DisconnectBlockToBatch(storage::Batch& batch, const primitives::Block& block,
                              const Hash32& blockHash, std::span<const Hash32> txids,
                              std::span<const spentUTXO> spent) const;

  // Sum of the values paid to the P2PKH script of pubKeyHash, from the address
  // index; a store failure ends the walk and the total so far is returned.
  int64_t Balance(const Hash20& pubKeyHash) const;

  // The outputs paid to the P2PKH script of pubKeyHash, by txid then index, from
  // the address index (one walk over the address's own entries); fails only
  // when the store walk fails.
  util::Result<std::vector<UTXO>> GetUTXOsByAddress(const Hash20& pubKeyHash) const;

  // The same list found by decoding every output of the set, without the
  // index: the reference for consistency checks and benchmarks.
  util::Result<std::vector<UTXO>> ScanUTXOsByAddress(const Hash20& pubKeyHash) const;

 private:
  util::Error scanPaidTo(const Hash20& pubKeyHash, const std::function<void(UTXO&&)>& fn) const;

  storage::DB& db_;
};

// Ids of the block's transactions, in block order.
std::vector<Hash32> BlockTxIDs(const primitives::Block& block);

}  // namespace crvn::chain

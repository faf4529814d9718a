// Taking a block's UTXO changes back with its undo record, when the chain switches
// to another branch.
#include <fmt/format.h>

#include "chain/store_keys.h"
#include "chain/utxo.h"
#include "chain/utxo_address_index.h"
#include "primitives/varint.h"
#include "util/byte_io.h"

namespace crvn::chain {

namespace {

constexpr size_t kOutPointBytes = 36;

util::Error badUndo(std::string_view why) { return util::Error::New(fmt::format("undo record: {}", why)); }

}  // namespace

util::Result<std::vector<spentUTXO>> deserializeUndoData(ByteSpan data) {
  util::ByteReader r(data);
  auto count = primitives::ReadVarInt(r);
  if (!count) return badUndo("bad entry count");
  // Every entry takes at least its outpoint and length: no allocation beyond what
  // the record can hold.
  if (*count > r.Remaining() / (kOutPointBytes + 4)) return badUndo("more entries than bytes");
  std::vector<spentUTXO> spent;
  // The reserve is bounded by the check above: each entry needs at least 40 bytes, so 100
  // remaining bytes allow at most 2 entries.
  spent.reserve(*count);
  for (uint64_t i = 0; i < *count; ++i) {
    auto txid = r.Take(32);
    auto index = r.Take(4);
    auto length = r.U32();
    // The three reads are checked together, and any short read fails the whole record.
    if (!txid || !index || !length) return badUndo("truncated entry");
    auto record = r.Take(*length);
    if (!record) return badUndo("truncated output");
    // The entry's length bounds the record, so DeserializeUTXO sees only this entry's bytes; its
    // message is then wrapped with the "undo record: " prefix.
    auto utxo = DeserializeUTXO(*record);
    if (!utxo) return badUndo(utxo.error().Message());
    spentUTXO entry;
    std::copy(txid->begin(), txid->end(), entry.outPoint.TxID.begin());
    entry.outPoint.Index = GetBE32(index->data());
    entry.utxo = std::move(*utxo);
    spent.push_back(std::move(entry));
  }
  return spent;
}

void UTXOSet::DisconnectBlockToBatch(storage::Batch& batch, const primitives::Block& block,
                                     const Hash32& blockHash, std::span<const Hash32> txids,
                                     std::span<const spentUTXO> spent) const {
  // A single UTXO is reused for every created output, and only its Script is set, because
  // indexSpentOutput reads nothing else.
  UTXO created;
  for (size_t t = 0; t < block.Txs.size(); ++t) {
    const auto& outputs = block.Txs[t]->Outputs;
    for (size_t i = 0; i < outputs.size(); ++i) {
      const primitives::OutPoint op{txids[t], static_cast<uint32_t>(i)};
      // Every output of every transaction, coinbase included, is deleted.
      batch.Delete(utxoKey(op));
      created.Script = outputs[i].ScriptPubKey;
      indexSpentOutput(batch, op, created);
    }
  }
  for (const auto& s : spent) {
    // Each restored output is re-encoded with Serialize, and its index entry is queued again.
    batch.Put(utxoKey(s.outPoint), s.utxo.Serialize());
    indexCreatedOutput(batch, s.outPoint, s.utxo);
  }
  batch.Delete(undoKey(blockHash));
  // The index is marked up to date with the parent, which the UTXO set matches once this batch is
  // written.
  indexMarkTip(batch, block.Header.PreviousHash);
}

}  // namespace crvn::chain

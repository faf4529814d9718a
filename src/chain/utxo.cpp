/*
 * Encodes and decodes UTXO and undo records, and applies or queries the UTXO set in the store.
 * AddBlockToBatch queues a block's whole change. For each spent output it reads the output through
 * a UTXOView, then queues the output's delete, its undo entry and its index removal. For each
 * created output it queues a record and an index entry, and it ends with the undo record and the
 * index tip. The address queries read the index, while ScanUTXOsByAddress decodes every record.
 */
#include "chain/utxo.h"

#include <fmt/format.h>

#include "chain/store_keys.h"
#include "chain/utxo_address_index.h"
#include "primitives/p2pkh.h"
#include "primitives/varint.h"
#include "util/byte_io.h"

namespace crvn::chain {

using util::Error;

namespace {

// These are 32 + 4 + 8 + 4 bytes; with at least this many, the value and script-length reads in
// DeserializeUTXO cannot run short.
constexpr size_t kFixedPart = 48;  // txid, index, value, script length
// This is kFixedPart plus 8 height bytes and 1 flag byte, so a record is 57 + L bytes for an
// L-byte script, for example 82 for a 25-byte script.
constexpr size_t kRecordOverhead = 57;

void writeRecord(util::ByteWriter& w, const UTXO& u) {
  w.Raw(u.TxID);
  uint8_t index[4];
  // The index is big-endian like the one in the outpoint key, while the other integers use the
  // writer's own encoding.
  PutBE32(index, u.Index);
  w.Raw(index);
  w.I64(u.Value);
  w.U32(static_cast<uint32_t>(u.Script.size()));
  w.Raw(u.Script);
  w.U64(u.Height);
  w.U8(u.IsCoinbase ? 1 : 0);
}

}  // namespace

Bytes UTXO::Serialize() const {
  Bytes out;
  out.reserve(kRecordOverhead + Script.size());
  util::ByteWriter w(out);
  writeRecord(w, *this);
  return out;
}

util::Result<UTXO> DeserializeUTXO(ByteSpan data) {
  if (data.size() < kFixedPart) {
    return Error::New(fmt::format("utxo data too short: {} bytes", data.size()));
  }
  UTXO u;
  std::copy(data.begin(), data.begin() + 32, u.TxID.begin());
  u.Index = GetBE32(data.data() + 32);
  util::ByteReader r(data.subspan(36));
  // Both reads fall within the 48 bytes checked above, so they are dereferenced without a test.
  u.Value = *r.I64();
  const uint32_t scriptLen = *r.U32();
  auto script = r.Take(scriptLen);
  if (!script) return Error::New(fmt::format("utxo script length {} exceeds data", scriptLen));
  u.Script.assign(script->begin(), script->end());
  auto height = r.U64();
  if (!height) return Error::New("utxo data too short for height");
  u.Height = *height;
  auto flag = r.U8();
  // A missing flag byte, or any byte other than 1, decodes as not coinbase.
  u.IsCoinbase = flag && *flag == 1;
  return u;
}

Bytes serializeUndoData(std::span<const spentUTXO> spent) {
  size_t size = primitives::VarIntSize(spent.size());
  // Each entry takes 40 bytes (txid, index and length) plus its 57 + L byte record, so one spent
  // output with a 25-byte script adds 122 bytes.
  for (const auto& s : spent) size += 40 + kRecordOverhead + s.utxo.Script.size();
  Bytes out;
  out.reserve(size);
  util::ByteWriter w(out);
  primitives::WriteVarInt(w, spent.size());
  for (const auto& s : spent) {
    w.Raw(s.outPoint.TxID);
    uint8_t index[4];
    PutBE32(index, s.outPoint.Index);
    w.Raw(index);
    // The length written equals what writeRecord emits, so deserializeUndoData takes exactly one
    // record per entry.
    w.U32(static_cast<uint32_t>(kRecordOverhead + s.utxo.Script.size()));
    writeRecord(w, s.utxo);
  }
  return out;
}

std::vector<Hash32> BlockTxIDs(const primitives::Block& block) {
  std::vector<Hash32> ids;
  ids.reserve(block.Txs.size());
  for (const auto& tx : block.Txs) ids.push_back(tx->TxID());
  return ids;
}

std::optional<UTXO> UTXOSet::Get(const primitives::OutPoint& op) const {
  auto value = db_.Get(utxoKey(op));
  if (!value) return std::nullopt;
  auto utxo = DeserializeUTXO(*value);
  if (!utxo) return std::nullopt;
  return std::move(*utxo);
}

void UTXOSet::AddBlockToBatch(storage::Batch& batch, const primitives::Block& block,
                              const Hash32& blockHash, std::span<const Hash32> txids,
                              const UTXOView& spentSource) const {
  std::vector<spentUTXO> spent;
  Bytes record;
  for (size_t t = 0; t < block.Txs.size(); ++t) {
    const auto& tx = *block.Txs[t];
    const bool coinbase = tx.IsCoinbase();
    if (!coinbase) {
      for (const auto& in : tx.Inputs) {
        // With Apply, spentSource reads the store before the batch is written. An output created
        // earlier in the same block is therefore not found and gets no undo entry.
        if (auto prev = spentSource.Get(in.PreviousOutput)) {
          indexSpentOutput(batch, in.PreviousOutput, *prev);
          spent.push_back({in.PreviousOutput, std::move(*prev)});
        }
        // The delete is queued whether or not the lookup found the output, and it comes after the
        // Put of any earlier transaction's output at the same key.
        batch.Delete(utxoKey(in.PreviousOutput));
      }
    }
    for (size_t i = 0; i < tx.Outputs.size(); ++i) {
      const auto& out = tx.Outputs[i];
      UTXO created{txids[t], static_cast<uint32_t>(i), out.Value, out.ScriptPubKey,
                   block.Header.Height, coinbase};
      record.clear();
      util::ByteWriter w(record);
      writeRecord(w, created);
      batch.Put(utxoKey({txids[t], static_cast<uint32_t>(i)}), record);
      indexCreatedOutput(batch, {txids[t], static_cast<uint32_t>(i)}, created);
    }
  }
  batch.Put(undoKey(blockHash), serializeUndoData(spent));
  indexMarkTip(batch, blockHash);
}

util::Error UTXOSet::Apply(const primitives::Block& block) {
  auto batch = db_.NewBatch();
  // Passing *this as spentSource reads the store as it was before the block, because the batch is
  // written only at the end.
  AddBlockToBatch(*batch, block, block.Header.Hash(), BlockTxIDs(block), *this);
  return batch->Write();
}

util::Error UTXOSet::scanPaidTo(const Hash20& pubKeyHash,
                                   const std::function<void(UTXO&&)>& fn) const {
  const Bytes target = primitives::P2PKHScript(pubKeyHash);
  return db_.ForEachWithPrefix(AsBytes(kUtxoPrefix), [&](ByteSpan, ByteSpan value) {
    // Cheap pre-check on the script bytes before decoding the whole record.
    if (value.size() < kFixedPart + target.size()) return Error();
    // Records that fail to decode, or whose script differs, are skipped; returning an empty Error
    // keeps the walk going.
    auto utxo = DeserializeUTXO(value);
    if (utxo && utxo->Script == target) fn(std::move(*utxo));
    return Error();
  });
}

int64_t UTXOSet::Balance(const Hash20& pubKeyHash) const {
  int64_t total = 0;
  // Values are summed with wrap-around like any signed 64-bit total; the walk's
  // error is dropped and the total so far returned.
  (void)forEachIndexedUTXO(db_, pubKeyHash, [&](UTXO&& u) {
    total = static_cast<int64_t>(static_cast<uint64_t>(total) + static_cast<uint64_t>(u.Value));
  });
  return total;
}

util::Result<std::vector<UTXO>> UTXOSet::GetUTXOsByAddress(const Hash20& pubKeyHash) const {
  std::vector<UTXO> found;
  Error err = forEachIndexedUTXO(db_, pubKeyHash, [&](UTXO&& u) { found.push_back(std::move(u)); });
  // If the walk fails, the outputs found so far are dropped and only the error is returned.
  if (err) return err;
  return found;
}

util::Result<std::vector<UTXO>> UTXOSet::ScanUTXOsByAddress(const Hash20& pubKeyHash) const {
  std::vector<UTXO> found;
  Error err = scanPaidTo(pubKeyHash, [&](UTXO&& u) { found.push_back(std::move(u)); });
  if (err) return err;
  return found;
}

}  // namespace crvn::chain

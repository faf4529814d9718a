/*
 * Keeps an index of P2PKH outputs under "ua/" keys and rebuilds it when its marker does not match
 * the chain tip. The index* functions only queue changes into a batch that the caller also fills
 * with the UTXO changes, so the entries and the marker move with the outputs.
 * ensureUtxoAddressIndex deletes every entry and re-derives them from the "u/" records in batches
 * of bounded size. It writes the marker last.
 */
#include "chain/utxo_address_index.h"

#include <algorithm>
#include <memory>

#include "chain/store_keys.h"
#include "primitives/p2pkh.h"
#include "util/byte_io.h"
#include "util/log.h"

namespace crvn::chain {
using util::Error;

namespace {

constexpr size_t kEntryValueSize = 17;  // value i64, height u64 (little-endian), coinbase u8
constexpr size_t kRebuildBatchOutputs = 50'000;
constexpr size_t kProgressEvery = 500'000;

void putEntry(storage::Batch& batch, const Hash20& hash, const primitives::OutPoint& op,
              const UTXO& utxo) {
  uint8_t value[kEntryValueSize];
  // The cast keeps the bit pattern, and bytes 0-7 hold it least significant byte first, so a value
  // of 5 is stored as 05 followed by seven zero bytes.
  const auto atoms = static_cast<uint64_t>(utxo.Value);
  for (int i = 0; i < 8; ++i) {
    value[i] = static_cast<uint8_t>(atoms >> (8 * i));
    value[8 + i] = static_cast<uint8_t>(utxo.Height >> (8 * i));
  }
  value[16] = utxo.IsCoinbase ? 1 : 0;
  batch.Put(utxoAddrKey(hash, op), ByteSpan(value, kEntryValueSize));
}

// A batch written out every kRebuildBatchOutputs operations, so a pass over any
// number of keys holds a bounded amount in memory.
class boundedBatch {
 public:
  explicit boundedBatch(storage::DB& db) : db_(db), batch_(db.NewBatch()) {}

  storage::Batch& Current() { return *batch_; }

  // Counts one operation; when the batch is full, writes it and starts a new one.
  // Returns the write's error.
  Error Counted() {
    // The write happens on the call that brings the count to kRebuildBatchOutputs. A fresh batch
    // replaces the old one even when that write failed.
    if (++pending_ < kRebuildBatchOutputs) return {};
    pending_ = 0;
    Error err = batch_->Write();
    batch_ = db_.NewBatch();
    return err;
  }

  Error Finish() { return batch_->Write(); }

 private:
  storage::DB& db_;
  std::unique_ptr<storage::Batch> batch_;
  size_t pending_ = 0;
};

// A crash part-way leaves the marker stale, and the next start deletes the rest.
util::Error deleteAllEntries(storage::DB& db) {
  // The marker key "ua-tip" does not start with "ua/", so this pass leaves the marker in place.
  boundedBatch batch(db);
  Error err = db.ForEachWithPrefix(AsBytes(kUtxoAddrPrefix), [&](ByteSpan key, ByteSpan) {
    batch.Current().Delete(key);
    return batch.Counted();
  });
  if (err) return err;
  return batch.Finish();
}

}  // namespace

void indexCreatedOutput(storage::Batch& batch, const primitives::OutPoint& op, const UTXO& utxo) {
  if (auto hash = primitives::ExtractP2PKHHash(utxo.Script)) putEntry(batch, *hash, op, utxo);
}

void indexSpentOutput(storage::Batch& batch, const primitives::OutPoint& op, const UTXO& utxo) {
  if (auto hash = primitives::ExtractP2PKHHash(utxo.Script)) batch.Delete(utxoAddrKey(*hash, op));
}

void indexMarkTip(storage::Batch& batch, const Hash32& blockHash) {
  batch.Put(AsBytes(kUtxoAddrTipKey), blockHash);
}

util::Error forEachIndexedUTXO(storage::DB& db, const Hash20& pubKeyHash,
                               const std::function<void(UTXO&&)>& fn) {
  const Bytes script = primitives::P2PKHScript(pubKeyHash);
  const auto prefix = utxoAddrPrefix(pubKeyHash);
  return db.ForEachWithPrefix(prefix, [&](ByteSpan key, ByteSpan value) {
    // Only 59-byte keys with 17-byte values are read, which keeps the unchecked reads below within
    // bounds.
    if (key.size() != std::tuple_size_v<UtxoAddrKey> || value.size() != kEntryValueSize) return Error();
    UTXO u;
    // The txid starts right after the 23-byte prefix, and the big-endian index follows it at
    // offset 55.
    std::copy_n(key.begin() + prefix.size(), 32, u.TxID.begin());
    u.Index = GetBE32(key.data() + prefix.size() + 32);
    util::ByteReader r(value);
    u.Value = *r.I64();
    u.Height = *r.U64();
    u.IsCoinbase = *r.U8() == 1;
    // The script is not stored: every entry under this prefix pays the P2PKH script of pubKeyHash,
    // so it is rebuilt once and reused.
    u.Script = script;
    fn(std::move(u));
    return Error();
  });
}

util::Error ensureUtxoAddressIndex(storage::DB& db, const Hash32& tipHash) {
  auto marked = db.Get(AsBytes(kUtxoAddrTipKey));
  // std::equal over both ranges also requires equal length, so a marker of any other size leads to
  // a rebuild.
  if (marked && std::equal(marked->begin(), marked->end(), tipHash.begin(), tipHash.end())) return {};
  util::Log("Building the address UTXO index...");
  if (Error err = deleteAllEntries(db)) return err;
  boundedBatch batch(db);
  size_t indexed = 0, scanned = 0;
  Error err = db.ForEachWithPrefix(AsBytes(kUtxoPrefix), [&](ByteSpan, ByteSpan value) {
    if (++scanned % kProgressEvery == 0) util::Log("Address UTXO index: {} outputs scanned", scanned);
    auto utxo = DeserializeUTXO(value);
    if (!utxo) return Error();
    const primitives::OutPoint op{utxo->TxID, utxo->Index};
    // Records that do not decode and outputs that are not P2PKH are skipped without counting
    // toward the batch limit; scanned counts them, but indexed does not.
    if (!primitives::ExtractP2PKHHash(utxo->Script)) return Error();
    indexCreatedOutput(batch.Current(), op, *utxo);
    ++indexed;
    return batch.Counted();
  });
  if (err) return err;
  // The marker goes into the last batch. Until that write succeeds, the stored marker still
  // differs from tipHash, and the next start rebuilds again.
  indexMarkTip(batch.Current(), tipHash);
  if (Error werr = batch.Finish()) return werr;
  util::Log("Address UTXO index built: {} outputs of {} indexed", indexed, scanned);
  return {};
}

}  // namespace crvn::chain

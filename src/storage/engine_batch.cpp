#include "storage/engine_batch.h"

#include <algorithm>

#include "storage/engine_db.h"

namespace crvn::storage {

namespace {

rocksdb::Slice toSlice(ByteSpan bytes) {
  return rocksdb::Slice(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The engine's batch starts with a sequence number and a count.
constexpr size_t kBatchHeaderBytes = 12;

// Room for the records of ops: per record a tag and two length varints.
size_t encodedBytes(std::span<const batchOp> ops) {
  size_t total = 0;
  for (const batchOp& op : ops) total += op.Key.size() + op.Value.size() + 11;
  return total;
}

}  // namespace

engineBatch::engineBatch(EngineDB& db) : db_(db) { pending_.reserve(kInitialOps); }

void engineBatch::Delete(ByteSpan key) {
  pending_.push_back(batchOp{Bytes(key.begin(), key.end()), Bytes(), true});
}

void engineBatch::Put(ByteSpan key, ByteSpan value) {
  pending_.push_back(batchOp{Bytes(key.begin(), key.end()), Bytes(value.begin(), value.end()), false});
}

void engineBatch::Prepare() {
  if (pending_.empty()) return;
  // The engine inserts keys that arrive in order much faster than scattered ones.
  // A stable sort keeps the operations on one key in their order, and everything
  // queued later is encoded after everything queued earlier, so the last
  // operation on a key still wins.
  std::vector<const batchOp*> sorted(pending_.size());
  for (size_t i = 0; i < pending_.size(); ++i) sorted[i] = &pending_[i];
  std::stable_sort(sorted.begin(), sorted.end(), [](const batchOp* a, const batchOp* b) {
    return toSlice(a->Key).compare(toSlice(b->Key)) < 0;
  });
  if (!encoded_) encoded_.emplace(kBatchHeaderBytes + encodedBytes(pending_));
  for (const batchOp* op : sorted) {
    rocksdb::Status status =
        op->Delete ? encoded_->Delete(toSlice(op->Key)) : encoded_->Put(toSlice(op->Key), toSlice(op->Value));
    if (!status.ok() && !encodeErr_) encodeErr_ = util::Error::New(status.ToString());
  }
  pending_.clear();
}

util::Error engineBatch::Write() {
  Prepare();
  if (encodeErr_) return encodeErr_;
  if (!encoded_) encoded_.emplace();
  return db_.writeBatch(*encoded_);
}

}  // namespace crvn::storage

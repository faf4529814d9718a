/*
 * Implements the DB contract over a RocksDB handle. Every read, write and scan first takes an
 * opGuard, which counts the call as active and makes it return errClosed once closing has begun.
 * Close sets the closed flag, waits for the active count to reach zero, and only then closes and
 * deletes the engine, so no call can use a deleted handle. Values are copied out of the engine's
 * pinned slices into owned Bytes. Batches from engineBatch reach the engine only through
 * writeBatch, which takes the same guard.
 */
#include "storage/engine_db.h"


#include <fmt/format.h>
#include <rocksdb/db.h>
#include <rocksdb/iterator.h>
#include <rocksdb/write_batch.h>

#include "storage/engine_batch.h"
#include "storage/engine_options.h"

namespace crvn::storage {

namespace {

// One shared value, so callers can recognise it with Is, which compares by identity rather than
// text.
const util::Error errClosed = util::Error::New("store is closed");

rocksdb::Slice toSlice(ByteSpan bytes) {
  return rocksdb::Slice(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

ByteSpan toSpan(const rocksdb::Slice& slice) {
  return ByteSpan(reinterpret_cast<const uint8_t*>(slice.data()), slice.size());
}

util::Error statusError(const rocksdb::Status& status) {
  if (status.ok()) return util::Error();
  return util::Error::New(status.ToString());
}

// The smallest key greater than every key starting with prefix; empty when no
// such key exists (prefix empty or all 0xff bytes).
std::string prefixEnd(ByteSpan prefix) {
  std::string end(reinterpret_cast<const char*>(prefix.data()), prefix.size());
  while (!end.empty() && static_cast<uint8_t>(end.back()) == 0xff) end.pop_back();
  if (!end.empty()) end.back() = static_cast<char>(static_cast<uint8_t>(end.back()) + 1);
  return end;
}

}  // namespace

// Marks one operation in flight so Close waits for it; ok() is false once the
// store has been closed, and the operation must not touch the engine.
class EngineDB::opGuard {
 public:
  explicit opGuard(EngineDB& db) : db_(db) {
    // Counting before reading closed_ means no call is missed. If Close sets the flag after this
    // increment, it sees active_ nonzero and waits; if it set it before, this call sees closed and
    // backs out.
    db_.active_.fetch_add(1);
    open_ = !db_.closed_.load();
  }
  ~opGuard() {
    // fetch_sub returns the old count, so 1 means this was the last call in flight; a waiting
    // Close is woken only then.
    if (db_.active_.fetch_sub(1) == 1 && db_.closed_.load()) db_.active_.notify_all();
  }
  opGuard(const opGuard&) = delete;
  opGuard& operator=(const opGuard&) = delete;

  bool ok() const { return open_; }

 private:
  EngineDB& db_;
  bool open_;
};

EngineDB::EngineDB(rocksdb::DB* db) : db_(db) {}

EngineDB::~EngineDB() { Close(); }

util::Result<std::unique_ptr<EngineDB>> OpenEngine(const std::string& path) {
  rocksdb::DB* raw = nullptr;
  rocksdb::Status status = rocksdb::DB::Open(EngineOptions(), path, &raw);
  if (!status.ok()) {
    delete raw;
    return util::Wrap(statusError(status), fmt::format("open rocksdb at {}", path));
  }
  return std::unique_ptr<EngineDB>(new EngineDB(raw));
}

util::Error EngineDB::Close() {
  std::lock_guard lock(closeMu_);
  // A second Close, including the one the destructor makes, returns no error; closeMu_ makes
  // concurrent Close calls run one after another.
  if (db_ == nullptr) return util::Error();
  closed_.store(true);
  // wait(n) returns once active_ differs from n, and the loop repeats until it reads zero. Calls
  // that start after closed_ is set still count themselves briefly before backing out.
  for (int n = active_.load(); n != 0; n = active_.load()) active_.wait(n);
  rocksdb::Status status = db_->Close();
  delete db_;
  db_ = nullptr;
  return statusError(status);
}

util::Result<Bytes> EngineDB::Get(ByteSpan key) {
  opGuard guard(*this);
  if (!guard.ok()) return errClosed;
  rocksdb::PinnableSlice value;
  rocksdb::Status status =
      db_->Get(rocksdb::ReadOptions(), db_->DefaultColumnFamily(), toSlice(key), &value);
  if (status.IsNotFound()) return ErrNotFound;
  if (!status.ok()) return statusError(status);
  ByteSpan view = toSpan(value);
  // The value is copied because the PinnableSlice's memory is released when it goes out of scope.
  return Bytes(view.begin(), view.end());
}

util::Result<bool> EngineDB::Has(ByteSpan key) {
  opGuard guard(*this);
  if (!guard.ok()) return errClosed;
  rocksdb::PinnableSlice value;
  rocksdb::Status status =
      db_->Get(rocksdb::ReadOptions(), db_->DefaultColumnFamily(), toSlice(key), &value);
  // A missing key is an ordinary false, not an error; the fetched value itself is discarded.
  if (status.IsNotFound()) return false;
  if (!status.ok()) return statusError(status);
  return true;
}

util::Error EngineDB::Put(ByteSpan key, ByteSpan value) {
  opGuard guard(*this);
  if (!guard.ok()) return errClosed;
  return statusError(db_->Put(rocksdb::WriteOptions(), toSlice(key), toSlice(value)));
}

util::Error EngineDB::Delete(ByteSpan key) {
  opGuard guard(*this);
  if (!guard.ok()) return errClosed;
  return statusError(db_->Delete(rocksdb::WriteOptions(), toSlice(key)));
}

std::unique_ptr<Batch> EngineDB::NewBatch() { return std::make_unique<engineBatch>(*this); }

util::Error EngineDB::writeBatch(rocksdb::WriteBatch& batch) {
  opGuard guard(*this);
  if (!guard.ok()) return errClosed;
  return statusError(db_->Write(rocksdb::WriteOptions(), &batch));
}

util::Error EngineDB::ForEachWithPrefix(ByteSpan prefix, const PrefixFn& fn) {
  opGuard guard(*this);
  if (!guard.ok()) return errClosed;
  // The iterator reads the snapshot current at its creation; the upper bound
  // keeps it from scanning past the prefix range.
  const std::string end = prefixEnd(prefix);
  const rocksdb::Slice endSlice(end);
  rocksdb::ReadOptions options;
  // Without a bound (empty or all-0xff prefix), the starts_with test in the loop is what ends the
  // scan.
  if (!end.empty()) options.iterate_upper_bound = &endSlice;
  std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(options));
  const rocksdb::Slice start = toSlice(prefix);
  for (it->Seek(start); it->Valid() && it->key().starts_with(start); it->Next()) {
    // A callback error stops the scan at once and is returned unwrapped.
    if (util::Error err = fn(toSpan(it->key()), toSpan(it->value()))) return err;
  }
  // Reports a read error that ended the loop early; empty after a normal end.
  return statusError(it->status());
}

}  // namespace crvn::storage

#pragma once
// The store contract: an ordered key-value store with atomic batches and prefix
// walks. Chain code reads and writes only through DB and Batch; EngineDB is the
// one implementation.

#include <functional>
#include <memory>

#include "util/bytes.h"
#include "util/error.h"
#include "util/result.h"

namespace crvn::storage {

// Returned by Get for a missing key; callers test with util::Is(err, ErrNotFound).
extern const util::Error ErrNotFound;

// Callback of a prefix walk. key and value are views into the engine's buffers,
// valid only for the duration of the call; copy them to keep them. Returning an
// error stops the walk and that error is handed back unchanged.
using PrefixFn = std::function<util::Error(ByteSpan key, ByteSpan value)>;

// Pending writes applied together by Write. A batch belongs to one thread and
// must not outlive the DB that made it.
class Batch {
 public:
  virtual ~Batch() = default;

  // Queues a deletion of key (copied now). Never fails.
  virtual void Delete(ByteSpan key) = 0;

  // Queues key = value (both copied now, so the caller may reuse its buffers).
  // Never fails.
  virtual void Put(ByteSpan key, ByteSpan value) = 0;

  // Does the engine's share of the work on the operations queued so far (such as
  // ordering and encoding them) now, so that Write has less left to do; a caller
  // may run it while other threads are busy. Operations queued later are still
  // applied after these. Never fails: an engine refusal surfaces from Write.
  virtual void Prepare() {}

  // Applies the queued operations in order, all or nothing; for a key written
  // more than once the last operation wins. Returns the engine's error (nothing
  // stored) or an error when the store is closed. The queue is not cleared.
  virtual util::Error Write() = 0;
};

// An open store. Every operation may be called from several threads at once.
class DB {
 public:
  virtual ~DB() = default;

  // Closes the store and returns the engine's error; later calls return no error.
  // Must not be called from inside a ForEachWithPrefix callback.
  virtual util::Error Close() = 0;

  // Removes key in one write; a missing key is not an error. Returns the engine's
  // error, or an error when the store is closed.
  virtual util::Error Delete(ByteSpan key) = 0;

  // Calls fn for every key starting with prefix, in ascending unsigned byte
  // order, over one snapshot taken at the call (later writes are not seen).
  // Returns fn's first error unchanged, the engine's error if reading fails, or
  // an error when the store is closed.
  virtual util::Error ForEachWithPrefix(ByteSpan prefix, const PrefixFn& fn) = 0;

  // A copy of key's value (possibly empty). ErrNotFound for a missing key; the
  // engine's error or a closed-store error otherwise.
  virtual util::Result<Bytes> Get(ByteSpan key) = 0;

  // Whether key exists: false with no error when it is missing; the engine's
  // error or a closed-store error on failure.
  virtual util::Result<bool> Has(ByteSpan key) = 0;

  // A new, empty batch bound to this store.
  virtual std::unique_ptr<Batch> NewBatch() = 0;

  // Sets key to value in one write. Returns the engine's error, or an error when
  // the store is closed.
  virtual util::Error Put(ByteSpan key, ByteSpan value) = 0;
};

}  // namespace crvn::storage

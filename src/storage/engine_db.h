#pragma once
// EngineDB: the DB contract over an embedded RocksDB instance.

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "storage/db.h"

namespace rocksdb {
class DB;
class WriteBatch;
}

namespace crvn::storage {

class EngineDB final : public DB {
 public:
  ~EngineDB() override;  // closes the store if still open
  EngineDB(const EngineDB&) = delete;
  EngineDB& operator=(const EngineDB&) = delete;

  util::Error Close() override;
  util::Error Delete(ByteSpan key) override;
  util::Error ForEachWithPrefix(ByteSpan prefix, const PrefixFn& fn) override;
  util::Result<Bytes> Get(ByteSpan key) override;
  util::Result<bool> Has(ByteSpan key) override;
  std::unique_ptr<Batch> NewBatch() override;
  util::Error Put(ByteSpan key, ByteSpan value) override;

 private:
  class opGuard;
  friend class engineBatch;
  friend util::Result<std::unique_ptr<EngineDB>> OpenEngine(const std::string& path);

  explicit EngineDB(rocksdb::DB* db);

  // Applies ops in order in one atomic engine write.
  util::Error writeBatch(rocksdb::WriteBatch& batch);

  rocksdb::DB* db_;                // the open engine; null once closed
  std::atomic<bool> closed_{false};
  std::atomic<int> active_{0};     // operations in flight; Close waits for zero
  std::mutex closeMu_;
};

// Opens (creating if missing) the store in the existing directory path. Fails
// with "open rocksdb at <path>: <engine message>" when the engine cannot open it,
// including when another handle, in this or another process, holds its lock.
util::Result<std::unique_ptr<EngineDB>> OpenEngine(const std::string& path);

}  // namespace crvn::storage

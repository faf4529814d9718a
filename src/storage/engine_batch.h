#pragma once
// The batch of EngineDB: pending operations, copied in at the call, encoded in
// key order and applied by one atomic engine write.

#include <rocksdb/write_batch.h>

#include <optional>
#include <vector>

#include "storage/db.h"

namespace crvn::storage {

class EngineDB;

struct batchOp {
  Bytes Key;
  Bytes Value;  // empty for a deletion
  bool Delete = false;
};

class engineBatch final : public Batch {
 public:
  static constexpr size_t kInitialOps = 16;

  explicit engineBatch(EngineDB& db);

  void Delete(ByteSpan key) override;
  void Put(ByteSpan key, ByteSpan value) override;
  void Prepare() override;
  util::Error Write() override;

 private:
  EngineDB& db_;
  std::vector<batchOp> pending_;  // queued since the last Prepare
  // Everything queued before the last Prepare, in the engine's form.
  std::optional<rocksdb::WriteBatch> encoded_;
  util::Error encodeErr_;         // the first operation the engine refused
};

}  // namespace crvn::storage

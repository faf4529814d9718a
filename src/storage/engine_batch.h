#pragma once
// The batch of EngineDB: an ordered list of pending operations, copied in at
// the call and applied by one atomic engine write.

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
  util::Error Write() override;

 private:
  EngineDB& db_;
  std::vector<batchOp> ops_;
};

}  // namespace crvn::storage

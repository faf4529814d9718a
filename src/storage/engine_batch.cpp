#include "storage/engine_batch.h"

#include "storage/engine_db.h"

namespace crvn::storage {

engineBatch::engineBatch(EngineDB& db) : db_(db) { ops_.reserve(kInitialOps); }

void engineBatch::Delete(ByteSpan key) {
  ops_.push_back(batchOp{Bytes(key.begin(), key.end()), Bytes(), true});
}

void engineBatch::Put(ByteSpan key, ByteSpan value) {
  ops_.push_back(batchOp{Bytes(key.begin(), key.end()), Bytes(value.begin(), value.end()), false});
}

util::Error engineBatch::Write() { return db_.writeOps(ops_); }

}  // namespace crvn::storage

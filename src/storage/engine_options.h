#pragma once
// The engine settings the node opens its store with.

#include <rocksdb/options.h>

namespace crvn::storage {

// Engine defaults plus: create the store when missing, discard the engine's own
// log (no LOG files, nothing on the node's log), and a bloom filter with a block
// cache for point look-ups. Never fails.
rocksdb::Options EngineOptions();

}  // namespace crvn::storage

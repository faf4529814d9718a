#include "storage/engine_options.h"

#include <cstdarg>
#include <memory>

#include <rocksdb/cache.h>
#include <rocksdb/env.h>
#include <rocksdb/filter_policy.h>
#include <rocksdb/slice_transform.h>
#include <rocksdb/table.h>

namespace crvn::storage {

namespace {

// Bits per key of the bloom filter: about 1% false positives on a missing key.
constexpr double kBloomBitsPerKey = 10;
// Every kind of key the node writes differs in its first two bytes ("b/", "bx",
// "h/", "tx", "u/", "ai", ...). A block's batch is applied in key order, so the
// engine can resume each kind's insertion where its previous key went.
constexpr size_t kKeyKindBytes = 2;
// Uncompressed blocks kept in memory for repeated look-ups.
constexpr size_t kBlockCacheBytes = 64 << 20;

// Swallows every engine message. Giving the engine a logger of our own also
// keeps it from creating LOG files in the store directory.
class discardLogger final : public rocksdb::Logger {
 public:
  discardLogger() : rocksdb::Logger(rocksdb::InfoLogLevel::HEADER_LEVEL) {}
  void LogHeader(const char*, va_list) override {}
  void Logv(const char*, va_list) override {}
  void Logv(const rocksdb::InfoLogLevel, const char*, va_list) override {}
};

}  // namespace

rocksdb::Options EngineOptions() {
  rocksdb::Options options;
  options.create_if_missing = true;
  options.info_log = std::make_shared<discardLogger>();
  options.memtable_insert_with_hint_prefix_extractor.reset(
      rocksdb::NewFixedPrefixTransform(kKeyKindBytes));

  rocksdb::BlockBasedTableOptions table;
  table.filter_policy.reset(rocksdb::NewBloomFilterPolicy(kBloomBitsPerKey));
  table.block_cache = rocksdb::NewLRUCache(kBlockCacheBytes);
  options.table_factory.reset(rocksdb::NewBlockBasedTableFactory(table));
  return options;
}

}  // namespace crvn::storage

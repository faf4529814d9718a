#pragma once
// The hashes of the blocks this node accepted most recently, oldest forgotten first.
// Block sync asks it, rather than the store, whether a block announced a moment ago
// has arrived since through another peer, the miner or an RPC client.

#include <cstddef>
#include <deque>
#include <mutex>
#include <unordered_set>

#include "util/bytes.h"

namespace crvn::network {

class RecentBlocks {
 public:
  // Remembers up to capacity hashes (at least one).
  explicit RecentBlocks(size_t capacity);

  // Remembers hash, forgetting the oldest one when full; a hash already known is
  // left where it is. Thread-safe.
  void Add(const Hash32& hash);

  // True when hash is among the remembered ones. Thread-safe.
  bool Contains(const Hash32& hash) const;

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::deque<Hash32> order_;
  std::unordered_set<Hash32, Hash32Hasher> hashes_;
};

}  // namespace crvn::network

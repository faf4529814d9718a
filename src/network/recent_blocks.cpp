/*
 * The set answers lookups while the deque keeps insertion order, so the oldest hash leaves both
 * once capacity is passed; one mutex guards the two.
 */
#include "network/recent_blocks.h"

#include <algorithm>

namespace crvn::network {

// A capacity of 0 becomes 1.
RecentBlocks::RecentBlocks(size_t capacity) : capacity_(std::max<size_t>(1, capacity)) {
  hashes_.reserve(capacity_);
}

void RecentBlocks::Add(const Hash32& hash) {
  std::lock_guard lock(mu_);
  if (!hashes_.insert(hash).second) return;
  order_.push_back(hash);
  if (order_.size() > capacity_) {
    hashes_.erase(order_.front());
    order_.pop_front();
  }
}

bool RecentBlocks::Contains(const Hash32& hash) const {
  std::lock_guard lock(mu_);
  return hashes_.contains(hash);
}

}  // namespace crvn::network

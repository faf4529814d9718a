/*
 * Holds blocks whose parent is missing in a map keyed by block hash, with a deque of arrival order
 * and a running byte total, all three guarded by one mutex that evictOldestLocked expects to be
 * held. Add evicts from the front of the deque until the new block fits both bounds. TakeChildren
 * removes the matching blocks in arrival order, then prunes hashes no longer in the map.
 */
#include "network/orphan_blocks.h"

#include <algorithm>

namespace crvn::network {

void OrphanBlocks::Add(OrphanBlock orphan) {
  if (orphan.Bytes > kMaxBytes) return;
  const Hash32 hash = orphan.Block.Header.Hash();
  std::lock_guard lock(mu_);
  if (byHash_.contains(hash)) return;
  // The loop stops once the map is empty, so a block within kMaxBytes always fits; with kMaxBlocks
  // kept, one is evicted first.
  while (!byHash_.empty() && (byHash_.size() >= kMaxBlocks || bytes_ + orphan.Bytes > kMaxBytes)) {
    evictOldestLocked();
  }
  bytes_ += orphan.Bytes;
  order_.push_back(hash);
  byHash_.emplace(hash, std::move(orphan));
}

std::vector<OrphanBlock> OrphanBlocks::TakeChildren(const Hash32& parentHash) {
  std::vector<OrphanBlock> children;
  std::lock_guard lock(mu_);
  for (const Hash32& hash : order_) {
    auto it = byHash_.find(hash);
    if (it != byHash_.end() && it->second.Block.Header.PreviousHash == parentHash) {
      children.push_back(std::move(it->second));
      bytes_ -= children.back().Bytes;
      byHash_.erase(it);
    }
  }
  // Forget the taken hashes so the arrival order stays as small as the set.
  std::erase_if(order_, [&](const Hash32& hash) { return !byHash_.contains(hash); });
  return children;
}

size_t OrphanBlocks::Size() const {
  std::lock_guard lock(mu_);
  return byHash_.size();
}

size_t OrphanBlocks::TotalBytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

void OrphanBlocks::evictOldestLocked() {
  while (!order_.empty()) {
    const Hash32 hash = order_.front();
    order_.pop_front();
    auto it = byHash_.find(hash);
    // Skips hashes whose block has already left the map.
    if (it == byHash_.end()) continue;
    bytes_ -= it->second.Bytes;
    byHash_.erase(it);
    return;
  }
}

}  // namespace crvn::network

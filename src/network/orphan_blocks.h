#pragma once
// Blocks whose parent this node does not have yet, kept until it arrives. Bounded
// in count and bytes; the oldest go first. Used by the message task only, so it
// takes no lock.

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "primitives/block.h"
#include "util/bytes.h"

namespace crvn::network {

struct OrphanBlock {
  primitives::Block Block;
  std::string From;  // address of the peer that sent it
  size_t Bytes = 0;  // its encoded size
};

class OrphanBlocks {
 public:
  static constexpr size_t kMaxBlocks = 100;
  static constexpr size_t kMaxBytes = 32u << 20;

  // Keeps the block, evicting the oldest ones to stay within both bounds. A block
  // already kept, or one larger than the byte bound alone, is not kept.
  void Add(OrphanBlock orphan);

  // Removes and returns the kept blocks whose parent is parentHash, oldest first.
  std::vector<OrphanBlock> TakeChildren(const Hash32& parentHash);

  size_t Size() const { return byHash_.size(); }
  size_t TotalBytes() const { return bytes_; }

 private:
  void evictOldest();

  std::unordered_map<Hash32, OrphanBlock, Hash32Hasher> byHash_;
  std::deque<Hash32> order_;  // arrival order; may hold hashes already taken
  size_t bytes_ = 0;
};

}  // namespace crvn::network

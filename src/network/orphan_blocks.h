#pragma once
// Blocks whose parent this node does not have yet, kept until it arrives. Bounded
// in count and bytes; the oldest go first. Safe to use from any thread: the
// message task keeps blocks, and a parent may also come from the miner or RPC.

#include <cstddef>
#include <deque>
#include <mutex>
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

  size_t Size() const;
  size_t TotalBytes() const;

 private:
  void evictOldestLocked();

  mutable std::mutex mu_;
  std::unordered_map<Hash32, OrphanBlock, Hash32Hasher> byHash_;
  std::deque<Hash32> order_;  // arrival order; may hold hashes already taken
  size_t bytes_ = 0;
};

}  // namespace crvn::network

/*
 * Tests the orphan-block store. Blocks are added with a byte size, and repeats are ignored.
 * TakeChildren returns and removes the blocks waiting on a given previous hash. Adding past the
 * block-count or byte bound evicts the oldest first.
 */
#include "network/orphan_blocks.h"

#include <gtest/gtest.h>

namespace crvn::network {
namespace {

// A block told apart by its nonce, on the parent whose first byte is parent.
OrphanBlock orphan(uint32_t nonce, uint8_t parent, size_t bytes = 1000) {
  // Only the nonce, previous hash and recorded size are set. The rest of the block stays default.
  OrphanBlock o;
  o.Block.Header.Nonce = nonce;
  o.Block.Header.PreviousHash.fill(parent);
  o.Bytes = bytes;
  return o;
}

std::vector<uint32_t> noncesOf(const std::vector<OrphanBlock>& blocks) {
  std::vector<uint32_t> out;
  for (const auto& b : blocks) out.push_back(b.Block.Header.Nonce);
  return out;
}

TEST(OrphanBlocks, ChildrenComeOutOnceInArrivalOrder) {
  OrphanBlocks orphans;
  orphans.Add(orphan(1, 0xaa));
  orphans.Add(orphan(2, 0xbb));
  orphans.Add(orphan(3, 0xaa));
  orphans.Add(orphan(1, 0xaa));  // already kept
  EXPECT_EQ(orphans.Size(), 3u);
  Hash32 parent;
  parent.fill(0xaa);
  EXPECT_EQ(noncesOf(orphans.TakeChildren(parent)), (std::vector<uint32_t>{1, 3}));
  EXPECT_TRUE(orphans.TakeChildren(parent).empty());
  // Only nonce 2, on parent 0xbb, remains, with its 1000 bytes.
  EXPECT_EQ(orphans.Size(), 1u);
  EXPECT_EQ(orphans.TotalBytes(), 1000u);
}

TEST(OrphanBlocks, OldestLeaveFirstAtEitherBound) {
  struct Case {
    const char* name;
    size_t count;
    size_t bytesEach;
    size_t wantSize;
    uint32_t wantOldestKept;
  };
  // Count bound: five over the limit evicts nonces 0 to 4. Byte bound: each block is a quarter of
  // the limit, so of ten only nonces 6 to 9 stay. A single block over the limit is not kept at
  // all.
  const Case cases[] = {
      {"count bound", OrphanBlocks::kMaxBlocks + 5, 1000, OrphanBlocks::kMaxBlocks, 5},
      {"byte bound", 10, OrphanBlocks::kMaxBytes / 4, 4, 6},
      {"one block over the byte bound alone", 1, OrphanBlocks::kMaxBytes + 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrphanBlocks orphans;
    for (uint32_t i = 0; i < c.count; ++i) orphans.Add(orphan(i, static_cast<uint8_t>(i), c.bytesEach));
    EXPECT_EQ(orphans.Size(), c.wantSize);
    EXPECT_LE(orphans.TotalBytes(), OrphanBlocks::kMaxBytes);
    if (c.wantSize == 0) continue;
    Hash32 oldest;
    oldest.fill(static_cast<uint8_t>(c.wantOldestKept));
    EXPECT_EQ(noncesOf(orphans.TakeChildren(oldest)), (std::vector<uint32_t>{c.wantOldestKept}));
    Hash32 evicted;
    // The block added just before the oldest kept one must be gone.
    evicted.fill(static_cast<uint8_t>(c.wantOldestKept - 1));
    EXPECT_TRUE(orphans.TakeChildren(evicted).empty());
  }
}

}  // namespace
}  // namespace crvn::network

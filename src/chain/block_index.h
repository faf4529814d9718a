#pragma once
// The index of every stored block, main chain and side branches alike: its parent,
// height, the cumulative work of its branch and what is known of its validity.
// Kept in memory and in the store under a prefix of its own, so the tip with the
// most work can be chosen among competing branches.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "consensus/difficulty.h"
#include "primitives/block.h"
#include "storage/db.h"
#include "util/bytes.h"
#include "util/result.h"

namespace crvn::chain {

enum class BlockStatus : uint8_t {
  Stored = 0,   // block stored, its spends not checked yet (a side branch)
  Valid = 1,    // passed every rule when connected to the main chain
  Invalid = 2,  // failed a rule when connected, or descends from such a block
};

struct BlockIndexEntry {
  Hash32 Hash{};
  Hash32 Parent{};
  uint64_t Height = 0;
  consensus::BigInt Work;  // cumulative, from the genesis block to this one
  BlockStatus Status = BlockStatus::Stored;
};

// The store key of a block's index entry: "bi/" + hash.
std::array<uint8_t, 35> blockIndexKey(const Hash32& hash);

// The record of an entry: parent (32 bytes), height (8, big-endian), status (1),
// then the cumulative work as big-endian bytes without leading zeros.
Bytes EncodeBlockIndexEntry(const BlockIndexEntry& entry);

// Decodes a record of hash; fails with "block index entry %x: %s" on a record
// too short, with an unknown status or with more than 64 bytes of work.
util::Result<BlockIndexEntry> DecodeBlockIndexEntry(const Hash32& hash, ByteSpan record);

// The entries in memory, with each block's children. Not thread-safe: the chain
// guards it with its own lock.
class BlockIndex {
 public:
  // Adds or replaces the entry of entry.Hash.
  void Put(const BlockIndexEntry& entry);

  // The entry of hash, or null when the block is not indexed.
  const BlockIndexEntry* Find(const Hash32& hash) const;

  // Sets the status of hash (nothing when it is not indexed).
  void SetStatus(const Hash32& hash, BlockStatus status);

  // hash and every block that descends from it, parents before children.
  std::vector<Hash32> Descendants(const Hash32& hash) const;

  // Hashes of the blocks no other block builds on.
  std::vector<Hash32> Leaves() const;

  // The entry with the most work among those not invalid, the earliest added on
  // a tie; null when the index is empty.
  const BlockIndexEntry* BestCandidate() const;

  // True when a has more work than b, or as much and was seen first.
  bool Better(const BlockIndexEntry& a, const BlockIndexEntry& b) const;

  // The ancestor of hash at height (hash itself at its own height); null when
  // height is above the block's or a link is missing.
  const BlockIndexEntry* Ancestor(const Hash32& hash, uint64_t height) const;

  size_t Size() const { return entries_.size(); }

  // Reads every stored entry of db; fails with the walk's error or a record's
  // decoding error.
  util::Error Load(storage::DB& db);

 private:
  struct node {
    BlockIndexEntry entry;
    uint64_t order;  // when it was first added: the first seen wins a tie
  };
  // More work, or as much and added first.
  static bool better(const node& a, const node& b);
  std::unordered_map<Hash32, node, Hash32Hasher> entries_;
  std::unordered_multimap<Hash32, Hash32, Hash32Hasher> children_;
  uint64_t added_ = 0;
};

}  // namespace crvn::chain

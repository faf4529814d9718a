/*
 * Encodes block index entries to store records and back, and keeps them in memory in a hash map
 * plus a parent-to-children multimap. Put gives each new hash a rising order number that breaks
 * work ties. Descendants walks the child links downward, Ancestor walks the parent links upward,
 * and BestCandidate scans every entry. Load feeds the stored records to Put in height order, so
 * parents are linked before their children.
 */
#include "chain/block_index.h"

#include <fmt/format.h>

#include <deque>

#include "chain/store_keys.h"
#include "util/hex.h"

namespace crvn::chain {

namespace {

constexpr std::string_view kBlockIndexPrefix = "bi/";
constexpr size_t kFixedRecordBytes = 32 + 8 + 1;
constexpr size_t kMaxWorkBytes = 64;

util::Error badRecord(const Hash32& hash, std::string_view why) {
  return util::Error::New(fmt::format("block index entry {}: {}", util::HexEncode(hash), why));
}

}  // namespace

std::array<uint8_t, 35> blockIndexKey(const Hash32& hash) {
  std::array<uint8_t, 35> key;
  std::copy(kBlockIndexPrefix.begin(), kBlockIndexPrefix.end(), key.begin());
  std::copy(hash.begin(), hash.end(), key.begin() + kBlockIndexPrefix.size());
  return key;
}

Bytes EncodeBlockIndexEntry(const BlockIndexEntry& entry) {
  Bytes out(kFixedRecordBytes);
  std::copy(entry.Parent.begin(), entry.Parent.end(), out.begin());
  PutBE64(out.data() + 32, entry.Height);
  out[40] = static_cast<uint8_t>(entry.Status);
  // Zero work writes no bytes. Otherwise the work is exported big-endian, 8 bits per byte, without
  // leading zeros: work 65,536 gives 01 00 00 and a 44-byte record.
  if (entry.Work > 0) boost::multiprecision::export_bits(entry.Work, std::back_inserter(out), 8);
  return out;
}

util::Result<BlockIndexEntry> DecodeBlockIndexEntry(const Hash32& hash, ByteSpan record) {
  if (record.size() < kFixedRecordBytes) return badRecord(hash, "record too short");
  if (record.size() > kFixedRecordBytes + kMaxWorkBytes) return badRecord(hash, "work too long");
  // Values above Invalid (2) are refused, so every decoded status is a known enumerator.
  if (record[40] > static_cast<uint8_t>(BlockStatus::Invalid)) return badRecord(hash, "unknown status");
  BlockIndexEntry entry;
  entry.Hash = hash;
  std::copy(record.begin(), record.begin() + 32, entry.Parent.begin());
  entry.Height = GetBE64(record.data() + 32);
  entry.Status = static_cast<BlockStatus>(record[40]);
  const ByteSpan work = record.subspan(kFixedRecordBytes);
  if (!work.empty()) boost::multiprecision::import_bits(entry.Work, work.begin(), work.end(), 8);
  return entry;
}

void BlockIndex::Put(const BlockIndexEntry& entry) {
  // A new hash takes the current counter as its order. A replaced entry keeps its first order and
  // its child link, so a status change never moves it in tie-breaks and never duplicates a child.
  auto [it, inserted] = entries_.try_emplace(entry.Hash, node{entry, added_});
  if (!inserted) {
    it->second.entry = entry;
    return;
  }
  ++added_;
  // Height 0 is never linked under a parent, so the genesis entry never appears as a child.
  if (entry.Height > 0) children_.emplace(entry.Parent, entry.Hash);
}

const BlockIndexEntry* BlockIndex::Find(const Hash32& hash) const {
  auto it = entries_.find(hash);
  return it == entries_.end() ? nullptr : &it->second.entry;
}

void BlockIndex::SetStatus(const Hash32& hash, BlockStatus status) {
  auto it = entries_.find(hash);
  if (it != entries_.end()) it->second.entry.Status = status;
}

std::vector<Hash32> BlockIndex::Descendants(const Hash32& hash) const {
  std::vector<Hash32> out;
  if (!Find(hash)) return out;
  // Breadth first from hash, so each block comes before its children; an unknown hash gives an
  // empty list.
  std::deque<Hash32> queue{hash};
  while (!queue.empty()) {
    const Hash32 next = queue.front();
    queue.pop_front();
    out.push_back(next);
    auto [begin, end] = children_.equal_range(next);
    for (auto it = begin; it != end; ++it) queue.push_back(it->second);
  }
  return out;
}

std::vector<Hash32> BlockIndex::Leaves() const {
  std::vector<Hash32> out;
  for (const auto& [hash, n] : entries_) {
    // A block is a leaf when it is no key of the children map; the result's order follows the hash
    // map and is unspecified.
    if (children_.find(hash) == children_.end()) out.push_back(hash);
  }
  return out;
}

bool BlockIndex::better(const node& a, const node& b) {
  if (a.entry.Work != b.entry.Work) return a.entry.Work > b.entry.Work;
  return a.order < b.order;
}

const BlockIndexEntry* BlockIndex::BestCandidate() const {
  const node* best = nullptr;
  for (const auto& [hash, n] : entries_) {
    // Skips Invalid entries and visits every entry, so the cost grows with the index size.
    if (n.entry.Status != BlockStatus::Invalid && (!best || better(n, *best))) best = &n;
  }
  return best ? &best->entry : nullptr;
}

bool BlockIndex::Better(const BlockIndexEntry& a, const BlockIndexEntry& b) const {
  auto ia = entries_.find(a.Hash), ib = entries_.find(b.Hash);
  // When either entry is not indexed there is no order to compare, so a work tie returns false.
  if (ia == entries_.end() || ib == entries_.end()) return a.Work > b.Work;
  return better(ia->second, ib->second);
}

const BlockIndexEntry* BlockIndex::Ancestor(const Hash32& hash, uint64_t height) const {
  const BlockIndexEntry* entry = Find(hash);
  while (entry && entry->Height > height) entry = Find(entry->Parent);
  return entry && entry->Height == height ? entry : nullptr;
}

util::Error BlockIndex::Load(storage::DB& db) {
  std::vector<BlockIndexEntry> loaded;
  util::Error err = db.ForEachWithPrefix(AsBytes(kBlockIndexPrefix), [&](ByteSpan key, ByteSpan value) {
    // Keys of any other length under the prefix are skipped, while a record that fails to decode
    // stops the walk with its error.
    if (key.size() != kBlockIndexPrefix.size() + 32) return util::Error();
    Hash32 hash;
    std::copy(key.begin() + kBlockIndexPrefix.size(), key.end(), hash.begin());
    auto entry = DecodeBlockIndexEntry(hash, value);
    if (!entry) return entry.error();
    loaded.push_back(std::move(*entry));
    return util::Error();
  });
  if (err) return err;
  // When each block was first seen is not stored; parents are added before their
  // children. The chain switches only on strictly more work, so after a restart
  // the stored tip still wins a tie.
  std::stable_sort(loaded.begin(), loaded.end(),
                   [](const BlockIndexEntry& a, const BlockIndexEntry& b) { return a.Height < b.Height; });
  for (const auto& entry : loaded) Put(entry);
  return {};
}

}  // namespace crvn::chain

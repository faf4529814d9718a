/*
 * Computes merkle roots by hashing adjacent pairs of ids in place, halving the list each round
 * until one hash remains.
 */
#include "primitives/merkle.h"

#include <algorithm>
#include <vector>

#include "crypto/hash.h"

namespace crvn::primitives {

namespace {

Hash32 hashPair(const Hash32& left, const Hash32& right) {
  std::array<uint8_t, 64> joined;
  std::copy(left.begin(), left.end(), joined.begin());
  std::copy(right.begin(), right.end(), joined.begin() + 32);
  return crypto::DoubleSHA3256(joined);
}

}  // namespace

Hash32 CalcMerkleRoot(std::span<const TxRef> txs) {
  std::vector<Hash32> ids;
  // The extra slot leaves room for the duplicate pushed on an odd level.
  ids.reserve(txs.size() + 1);
  for (const TxRef& tx : txs) ids.push_back(tx->TxID());
  return MerkleRootFromIDs(std::move(ids));
}

Hash32 MerkleRootFromIDs(std::vector<Hash32> level) {
  if (level.empty()) return Hash32{};
  while (level.size() > 1) {
    // An odd level repeats its last id: a, b, c become hash(a,b) and hash(c,c).
    if (level.size() % 2 == 1) level.push_back(level.back());
    const size_t half = level.size() / 2;
    // The in-place write is sound because pair 2i, 2i+1 sits at or after i, and later pairs lie
    // past every slot already written.
    for (size_t i = 0; i < half; ++i) level[i] = hashPair(level[2 * i], level[2 * i + 1]);
    level.resize(half);
  }
  return level.front();
}

}  // namespace crvn::primitives

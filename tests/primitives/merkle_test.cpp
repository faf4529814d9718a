/*
 * Checks that the Merkle root pairs transaction ids with double SHA3-256, repeats the last id on
 * an odd level and depends on transaction order.
 */
#include "primitives/merkle.h"

#include <gtest/gtest.h>

#include "crypto/hash.h"

namespace crvn::primitives {
namespace {

TxRef txWithValue(int64_t value) {
  auto tx = std::make_shared<Transaction>();
  tx->Outputs.push_back({value, Bytes{0x51}});
  return tx;
}

Hash32 pair(const Hash32& l, const Hash32& r) {
  Bytes joined(l.begin(), l.end());
  joined.insert(joined.end(), r.begin(), r.end());
  return crypto::DoubleSHA3256(joined);
}

TEST(CalcMerkleRoot, PairsIdsAndRepeatsTheOddLast) {
  const TxRef a = txWithValue(1), b = txWithValue(2), c = txWithValue(3);
  const Hash32 ab = pair(a->TxID(), b->TxID());

  // An empty list gives the all-zero hash and one transaction gives its own id; with three, c is
  // paired with itself before joining ab.
  EXPECT_EQ(CalcMerkleRoot({}), Hash32{});
  EXPECT_EQ(CalcMerkleRoot(std::vector<TxRef>{a}), a->TxID());
  EXPECT_EQ(CalcMerkleRoot(std::vector<TxRef>{a, b}), ab);
  EXPECT_EQ(CalcMerkleRoot(std::vector<TxRef>{a, b, c}), pair(ab, pair(c->TxID(), c->TxID())));
  EXPECT_NE(CalcMerkleRoot(std::vector<TxRef>{b, a}), ab);
}

}  // namespace
}  // namespace crvn::primitives

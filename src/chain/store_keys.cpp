/*
 * Builds the store's fixed-length keys by copying a text prefix to the front of a std::array, then
 * writing hashes and integers after it. It also holds the big-endian helpers that these keys and
 * the record formats share. Each key type's length is exactly the sum of its parts, for example 2
 * + 32 + 1 + 4 = 39 for an outpoint key, so every byte of the uninitialized array is written.
 */
#include "chain/store_keys.h"

#include <algorithm>

namespace crvn::chain {

namespace {

// Returns the position just past the copied prefix, where the caller writes the rest of the key;
// the prefix must fit in N.
template <size_t N>
uint8_t* putPrefix(std::array<uint8_t, N>& key, std::string_view prefix) {
  return std::copy(prefix.begin(), prefix.end(), key.begin());
}

template <size_t N>
std::array<uint8_t, N> prefixedHash(std::string_view prefix, const Hash32& hash) {
  std::array<uint8_t, N> key;
  std::copy(hash.begin(), hash.end(), putPrefix(key, prefix));
  return key;
}

}  // namespace

void PutBE32(uint8_t* out, uint32_t v) {
  // Most significant byte first, so 0x01020304 is written as 01 02 03 04.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void PutBE64(uint8_t* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

uint32_t GetBE32(const uint8_t* in) {
  uint32_t v = 0;
  // This is the inverse of PutBE32: each step shifts the total up one byte and adds the next byte,
  // so 01 02 03 04 reads back as 0x01020304.
  for (int i = 0; i < 4; ++i) v = v << 8 | in[i];
  return v;
}

uint64_t GetBE64(const uint8_t* in) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | in[i];
  return v;
}

BlockKey blockKey(const Hash32& hash) { return prefixedHash<34>(kBlockPrefix, hash); }

PrefixedHashKey blockTxsKey(const Hash32& hash) { return prefixedHash<35>(kBlockTxsPrefix, hash); }

HeightKey heightKey(uint64_t height) {
  HeightKey key;
  PutBE64(putPrefix(key, kHeightPrefix), height);
  return key;
}

PrefixedHashKey txIndexKey(const Hash32& txid) { return prefixedHash<35>(kTxIndexPrefix, txid); }

UtxoKey utxoKey(const primitives::OutPoint& op) {
  UtxoKey key;
  uint8_t* p = std::copy(op.TxID.begin(), op.TxID.end(), putPrefix(key, kUtxoPrefix));
  *p++ = '/';
  PutBE32(p, op.Index);
  return key;
}

PrefixedHashKey undoKey(const Hash32& blockHash) { return prefixedHash<35>(kUndoPrefix, blockHash); }

AddrIndexPrefix addrIndexPrefix(const Hash20& pubKeyHash) {
  AddrIndexPrefix prefix;
  std::copy(pubKeyHash.begin(), pubKeyHash.end(), putPrefix(prefix, kAddrIndexPrefix));
  return prefix;
}

AddrIndexKey addrIndexKey(const Hash20& pubKeyHash, uint64_t height, const Hash32& txid) {
  AddrIndexKey key;
  uint8_t* p = std::copy(pubKeyHash.begin(), pubKeyHash.end(), putPrefix(key, kAddrIndexPrefix));
  PutBE64(p, height);
  // The txid follows the 8 height bytes, so one address's entries sort by height first and then by
  // txid.
  std::copy(txid.begin(), txid.end(), p + 8);
  return key;
}

UtxoAddrKey utxoAddrKey(const Hash20& pubKeyHash, const primitives::OutPoint& op) {
  UtxoAddrKey key;
  uint8_t* p = std::copy(pubKeyHash.begin(), pubKeyHash.end(), putPrefix(key, kUtxoAddrPrefix));
  p = std::copy(op.TxID.begin(), op.TxID.end(), p);
  PutBE32(p, op.Index);
  return key;
}

UtxoAddrPrefix utxoAddrPrefix(const Hash20& pubKeyHash) {
  UtxoAddrPrefix prefix;
  std::copy(pubKeyHash.begin(), pubKeyHash.end(), putPrefix(prefix, kUtxoAddrPrefix));
  return prefix;
}

}  // namespace crvn::chain

/*
 * Encodes block headers into a fixed 96-byte array and hashes that array. A block is encoded as
 * the header followed by the transaction list. Integers go through byte-by-byte little-endian
 * helpers, so the layout does not depend on the host's byte order. Decoding takes the header from
 * the first 96 bytes and passes the rest to the transaction-list decoder.
 */
#include "primitives/block.h"

#include <algorithm>

#include "crypto/hash.h"
#include "primitives/errors.h"
#include "util/byte_io.h"

namespace crvn::primitives {

namespace {

// Field offsets of the 96-byte header encoding.
constexpr size_t kVersionAt = 0;
// Each offset follows from the field sizes: version 4, two 32-byte hashes (36, 68), timestamp 8
// (76), bits 4 (80), nonce 8 (88), and height 8, which ends at 96.
constexpr size_t kPreviousHashAt = 4;
constexpr size_t kMerkleRootAt = 36;
constexpr size_t kTimestampAt = 68;
constexpr size_t kBitsAt = 76;
constexpr size_t kNonceAt = 80;
constexpr size_t kHeightAt = 88;

void putLE(HeaderBytes& out, size_t at, uint64_t v, size_t n) {
  // Only the low n bytes of v are written, lowest first.
  for (size_t i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t getLE(ByteSpan in, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(in[at + i]) << (8 * i);
  return v;
}

}  // namespace

HeaderBytes BlockHeader::Serialize() const {
  HeaderBytes out;
  putLE(out, kVersionAt, Version, 4);
  std::copy(PreviousHash.begin(), PreviousHash.end(), out.begin() + kPreviousHashAt);
  std::copy(MerkleRoot.begin(), MerkleRoot.end(), out.begin() + kMerkleRootAt);
  // The casts keep the timestamp's bit pattern, so a negative value round-trips.
  putLE(out, kTimestampAt, static_cast<uint64_t>(Timestamp), 8);
  putLE(out, kBitsAt, Bits, 4);
  putLE(out, kNonceAt, Nonce, 8);
  putLE(out, kHeightAt, Height, 8);
  return out;
}

Hash32 BlockHeader::Hash() const { return crypto::DoubleSHA3256(Serialize()); }

util::Result<BlockHeader> DeserializeBlockHeader(ByteSpan in) {
  if (in.size() < kBlockHeaderSize) return errTooShort;
  BlockHeader h;
  h.Version = static_cast<uint32_t>(getLE(in, kVersionAt, 4));
  std::copy_n(in.begin() + kPreviousHashAt, 32, h.PreviousHash.begin());
  std::copy_n(in.begin() + kMerkleRootAt, 32, h.MerkleRoot.begin());
  h.Timestamp = static_cast<int64_t>(getLE(in, kTimestampAt, 8));
  h.Bits = static_cast<uint32_t>(getLE(in, kBitsAt, 4));
  h.Nonce = getLE(in, kNonceAt, 8);
  h.Height = getLE(in, kHeightAt, 8);
  return h;
}

size_t Block::SerializedSize() const { return kBlockHeaderSize + SerializedTransactionsSize(Txs); }

Bytes Block::Serialize() const {
  Bytes out;
  out.reserve(SerializedSize());
  util::ByteWriter w(out);
  w.Raw(Header.Serialize());
  SerializeTransactionsTo(w, Txs);
  return out;
}

util::Result<Block> DeserializeBlock(ByteSpan in) {
  auto header = DeserializeBlockHeader(in);
  if (!header) return header.error();
  // Exactly 96 bytes leave an empty span, which the list decoder returns as no transactions.
  auto txs = DeserializeTransactions(in.subspan(kBlockHeaderSize));
  if (!txs) return txs.error();
  return Block{*header, std::move(*txs)};
}

}  // namespace crvn::primitives

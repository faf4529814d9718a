#pragma once
// Block headers (a fixed 96-byte encoding whose double SHA3-256 is the block hash
// and proof-of-work hash) and blocks (the header followed by a transaction list).

#include <array>
#include <cstdint>
#include <vector>

#include "primitives/transaction.h"
#include "util/bytes.h"
#include "util/result.h"

namespace crvn::primitives {

inline constexpr size_t kBlockHeaderSize = 96;

using HeaderBytes = std::array<uint8_t, kBlockHeaderSize>;

struct BlockHeader {
  uint32_t Version = 1;
  Hash32 PreviousHash{};
  Hash32 MerkleRoot{};
  int64_t Timestamp = 0;
  uint32_t Bits = 0;
  uint64_t Nonce = 0;
  uint64_t Height = 0;

  // The 96-byte encoding; never fails and never allocates.
  HeaderBytes Serialize() const;

  // DoubleSHA3256 of the 96 encoded bytes, recomputed on every call.
  Hash32 Hash() const;

  bool operator==(const BlockHeader&) const = default;
};

// Decodes a header from the first 96 bytes of in, ignoring any bytes after them.
// Fails with errTooShort when fewer than 96 bytes are given.
util::Result<BlockHeader> DeserializeBlockHeader(ByteSpan in);

struct Block {
  BlockHeader Header;
  std::vector<TxRef> Txs;  // every entry non-null

  // Exact length of Serialize()'s result.
  size_t SerializedSize() const;

  // The 96 header bytes followed by the transaction list encoding, allocated once.
  Bytes Serialize() const;
};

// Decodes a header and a transaction list; 96 bytes alone give a block with no
// transactions, and bytes after the last transaction are ignored. Fails with
// errTooShort (fewer than 96 bytes, or a cut-short transaction) or
// errInvalidVarInt, unwrapped.
util::Result<Block> DeserializeBlock(ByteSpan in);

}  // namespace crvn::primitives

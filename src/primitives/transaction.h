#pragma once
// Transactions and their one byte encoding (little-endian, varint counts and
// lengths), as used on disk, on the wire and as the input of the transaction id.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "util/byte_io.h"
#include "util/bytes.h"
#include "util/result.h"

namespace crvn::primitives {

// A reference to one output of an earlier transaction.
struct OutPoint {
  Hash32 TxID{};
  uint32_t Index = 0;

  // True for the outpoint that marks a coinbase input.
  bool IsNull() const;

  bool operator==(const OutPoint&) const = default;
};

// The coinbase marker: 32 zero bytes and index 0xFFFFFFFF.
inline constexpr OutPoint kNullOutPoint{Hash32{}, 0xFFFFFFFF};

inline bool OutPoint::IsNull() const { return *this == kNullOutPoint; }

struct TxInput {
  OutPoint PreviousOutput;
  Bytes ScriptSig;
  uint32_t Sequence = 0xFFFFFFFF;

  bool operator==(const TxInput&) const = default;
};

struct TxOutput {
  int64_t Value = 0;  // atoms
  Bytes ScriptPubKey;

  bool operator==(const TxOutput&) const = default;
};

struct Transaction {
  uint32_t Version = 1;
  std::vector<TxInput> Inputs;
  std::vector<TxOutput> Outputs;
  uint32_t LockTime = 0;

  // Exact length of Serialize()'s result.
  size_t SerializedSize() const;

  // Appends the encoding to w's buffer; reserve SerializedSize() first.
  void SerializeTo(util::ByteWriter& w) const;

  // The encoding as a new byte string, allocated once.
  Bytes Serialize() const;

  // Hash256 of Serialize(), recomputed on every call (varints are re-encoded in
  // their shortest form, so a long-form input gets the id of the short form).
  Hash32 TxID() const;

  // True when there is at least one input and the first spends the null outpoint.
  bool IsCoinbase() const;

  bool operator==(const Transaction&) const = default;
};

// Transactions are shared read-only once handed on (pool, blocks, peers).
using TxRef = std::shared_ptr<const Transaction>;

struct DecodedTx {
  Transaction Tx;
  size_t Read = 0;  // bytes the transaction took; the rest belong to the caller
};

// Decodes one transaction from the start of in. Fails with errTooShort when bytes
// run out (a count or script length larger than the bytes left fails at once,
// before anything is reserved) or errInvalidVarInt for a cut-short varint.
util::Result<DecodedTx> DeserializeTx(ByteSpan in);

// Exact length of SerializeTransactions(txs). Every entry must be non-null.
size_t SerializedTransactionsSize(std::span<const TxRef> txs);

// Appends a varint count then each transaction's encoding. Entries must be non-null.
void SerializeTransactionsTo(util::ByteWriter& w, std::span<const TxRef> txs);

// The varint count followed by each encoding. Entries must be non-null.
Bytes SerializeTransactions(std::span<const TxRef> txs);

// Decodes a count and that many transactions; empty input gives an empty list.
// Fails with the first decoder error (errTooShort or errInvalidVarInt); a count the
// remaining bytes cannot hold fails with errTooShort at once. Trailing bytes are
// ignored.
util::Result<std::vector<TxRef>> DeserializeTransactions(ByteSpan in);

}  // namespace crvn::primitives

// Outpoints key hash maps; the txid already is a uniform hash, so eight of its
// bytes mixed with the index suffice.
template <>
struct std::hash<crvn::primitives::OutPoint> {
  size_t operator()(const crvn::primitives::OutPoint& op) const noexcept {
    uint64_t h;
    std::memcpy(&h, op.TxID.data(), sizeof h);
    return static_cast<size_t>(h ^ (static_cast<uint64_t>(op.Index) * 0x9E3779B97F4A7C15ULL));
  }
};

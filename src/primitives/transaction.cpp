/*
 * Encodes transactions and transaction lists in one little-endian layout and derives the
 * transaction id from it. SerializedSize mirrors SerializeTo field by field, so Serialize and
 * SerializeTransactions allocate only once. The list functions add a varint count and reuse the
 * per-transaction pair.
 */
#include "primitives/transaction.h"

#include "crypto/hash.h"
#include "primitives/varint.h"

namespace crvn::primitives {

size_t Transaction::SerializedSize() const {
  // This must stay in step with SerializeTo. Version and lock time are 4 bytes each. Each input
  // adds txid 32, index 4, sequence 4 and its prefixed script. Each output adds value 8 and its
  // prefixed script.
  size_t n = 4 + VarIntSize(Inputs.size()) + VarIntSize(Outputs.size()) + 4;
  for (const TxInput& in : Inputs) {
    n += 32 + 4 + VarIntSize(in.ScriptSig.size()) + in.ScriptSig.size() + 4;
  }
  for (const TxOutput& out : Outputs) {
    n += 8 + VarIntSize(out.ScriptPubKey.size()) + out.ScriptPubKey.size();
  }
  return n;
}

void Transaction::SerializeTo(util::ByteWriter& w) const {
  w.U32(Version);
  WriteVarInt(w, Inputs.size());
  for (const TxInput& in : Inputs) {
    w.Raw(in.PreviousOutput.TxID);
    w.U32(in.PreviousOutput.Index);
    WriteVarInt(w, in.ScriptSig.size());
    w.Raw(in.ScriptSig);
    w.U32(in.Sequence);
  }
  WriteVarInt(w, Outputs.size());
  for (const TxOutput& out : Outputs) {
    w.I64(out.Value);
    WriteVarInt(w, out.ScriptPubKey.size());
    w.Raw(out.ScriptPubKey);
  }
  w.U32(LockTime);
}

Bytes Transaction::Serialize() const {
  Bytes out;
  out.reserve(SerializedSize());
  util::ByteWriter w(out);
  SerializeTo(w);
  return out;
}

// This is Hash256, unlike the DoubleSHA3256 used for headers and merkle pairs.
Hash32 Transaction::TxID() const { return crypto::Hash256(Serialize()); }

bool Transaction::IsCoinbase() const {
  // A transaction with no inputs is never a coinbase, and only the first input is examined.
  return !Inputs.empty() && Inputs.front().PreviousOutput.IsNull();
}

size_t SerializedTransactionsSize(std::span<const TxRef> txs) {
  size_t n = VarIntSize(txs.size());
  for (const TxRef& tx : txs) n += tx->SerializedSize();
  return n;
}

void SerializeTransactionsTo(util::ByteWriter& w, std::span<const TxRef> txs) {
  WriteVarInt(w, txs.size());
  for (const TxRef& tx : txs) tx->SerializeTo(w);
}

Bytes SerializeTransactions(std::span<const TxRef> txs) {
  Bytes out;
  out.reserve(SerializedTransactionsSize(txs));
  util::ByteWriter w(out);
  SerializeTransactionsTo(w, txs);
  return out;
}

}  // namespace crvn::primitives

// Decoding of transactions and transaction lists. Every count and length is
// checked against the bytes left before anything is reserved, so hostile input
// cannot make the decoder allocate more than it was given.

#include "primitives/errors.h"
#include "primitives/transaction.h"
#include "primitives/varint.h"

namespace crvn::primitives {

namespace {

// The smallest encodings: a transaction with no inputs and no outputs, an input
// with an empty script, an output with an empty script.
constexpr size_t kMinTxSize = 4 + 1 + 1 + 4;
constexpr size_t kMinInputSize = 32 + 4 + 1 + 4;
constexpr size_t kMinOutputSize = 8 + 1;

// A count whose items, each at least minEach bytes, fit in the bytes left.
util::Result<uint64_t> readCount(util::ByteReader& r, size_t minEach) {
  auto n = ReadVarInt(r);
  if (!n) return n;
  if (*n > r.Remaining() / minEach) return errTooShort;
  return n;
}

util::Error readScript(util::ByteReader& r, Bytes& script) {
  auto len = ReadVarInt(r);
  if (!len) return len.error();
  auto bytes = r.Take(*len);
  if (!bytes) return errTooShort;
  script.assign(bytes->begin(), bytes->end());
  return {};
}

util::Error readInput(util::ByteReader& r, TxInput& in) {
  if (r.Remaining() < 36) return errTooShort;
  r.Copy(in.PreviousOutput.TxID);
  in.PreviousOutput.Index = *r.U32();
  if (auto err = readScript(r, in.ScriptSig)) return err;
  auto sequence = r.U32();
  if (!sequence) return errTooShort;
  in.Sequence = *sequence;
  return {};
}

util::Error readOutput(util::ByteReader& r, TxOutput& out) {
  auto value = r.I64();
  if (!value) return errTooShort;
  out.Value = *value;
  return readScript(r, out.ScriptPubKey);
}

util::Error readTx(util::ByteReader& r, Transaction& tx) {
  auto version = r.U32();
  if (!version) return errTooShort;
  tx.Version = *version;

  auto inputs = readCount(r, kMinInputSize);
  if (!inputs) return inputs.error();
  tx.Inputs.resize(static_cast<size_t>(*inputs));
  for (TxInput& in : tx.Inputs) {
    if (auto err = readInput(r, in)) return err;
  }

  auto outputs = readCount(r, kMinOutputSize);
  if (!outputs) return outputs.error();
  tx.Outputs.resize(static_cast<size_t>(*outputs));
  for (TxOutput& out : tx.Outputs) {
    if (auto err = readOutput(r, out)) return err;
  }

  auto lockTime = r.U32();
  if (!lockTime) return errTooShort;
  tx.LockTime = *lockTime;
  return {};
}

}  // namespace

util::Result<DecodedTx> DeserializeTx(ByteSpan in) {
  util::ByteReader r(in);
  DecodedTx out;
  if (auto err = readTx(r, out.Tx)) return err;
  out.Read = r.Pos();
  return out;
}

util::Result<std::vector<TxRef>> DeserializeTransactions(ByteSpan in) {
  std::vector<TxRef> txs;
  if (in.empty()) return txs;
  util::ByteReader r(in);
  auto count = readCount(r, kMinTxSize);
  if (!count) return count.error();
  txs.reserve(static_cast<size_t>(*count));
  for (uint64_t i = 0; i < *count; ++i) {
    auto tx = std::make_shared<Transaction>();
    if (auto err = readTx(r, *tx)) return err;
    txs.push_back(std::move(tx));
  }
  return txs;
}

}  // namespace crvn::primitives

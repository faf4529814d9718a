/*
 * Builds coinbase transactions whose script starts with a height prefix, followed by the extra
 * nonce.
 */
#include "primitives/coinbase.h"

#include "util/byte_io.h"

namespace crvn::primitives {

Bytes encodeScriptHeight(uint64_t height) {
  // Zero would leave the loop with no bytes, so it is written out as one zero byte.
  if (height == 0) return {0x01, 0x00};
  Bytes out{0x00};  // length, filled in below
  for (uint64_t h = height; h != 0; h >>= 8) out.push_back(static_cast<uint8_t>(h));
  // The added 00 keeps the top bit of the last byte clear. For example, 128 gives 02 80 00, and
  // 300 gives 02 2C 01.
  if (out.back() & 0x80) out.push_back(0x00);
  out[0] = static_cast<uint8_t>(out.size() - 1);
  return out;
}

Transaction NewCoinbaseTx(uint64_t height, int64_t reward, ByteSpan scriptPubKey,
                          uint64_t extraNonce) {
  const Bytes prefix = encodeScriptHeight(height);
  const std::string_view text = height == 0 ? kGenesisCoinbaseText : std::string_view{};

  TxInput in;
  in.PreviousOutput = kNullOutPoint;
  in.ScriptSig.reserve(prefix.size() + 8 + text.size());
  util::ByteWriter w(in.ScriptSig);
  w.Raw(prefix);
  w.U64(extraNonce);
  w.Raw(AsBytes(text));
  in.Sequence = 0xFFFFFFFF;

  Transaction tx;
  tx.Version = 1;
  tx.Inputs.push_back(std::move(in));
  tx.Outputs.push_back(TxOutput{reward, Bytes(scriptPubKey.begin(), scriptPubKey.end())});
  tx.LockTime = 0;
  return tx;
}

}  // namespace crvn::primitives

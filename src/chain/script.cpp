/*
 * Checks P2PKH spends and builds their scriptSigs. ExecuteScript hands P2PKH outputs to
 * executeP2PKH, which uses readDataPush to split the scriptSig into signature and pubkey pushes,
 * matches the pubkey's Hash160 against the output, strips the trailing hash-type byte and verifies
 * the signature against calcSigHash's digest. BuildP2PKHScriptSig writes the same two-push layout
 * that parseP2PKHScriptSig reads.
 */
#include "chain/script.h"

#include <fmt/format.h>

#include <algorithm>

#include "crypto/hash.h"
#include "crypto/keys.h"
#include "primitives/p2pkh.h"
#include "primitives/varint.h"
#include "util/byte_io.h"

namespace crvn::chain {

using primitives::Transaction;
using util::Error;

namespace {

constexpr uint8_t kOpPushData1 = 0x4c;
constexpr uint8_t kOpPushData2 = 0x4d;
constexpr size_t kCompressedPubKeySize = 33;

// Predicts the preimage length so calcSigHash reserves once. Every input is counted with a
// one-byte empty script; the signed input then adds its varint and subscript minus that byte.
// Example with one input, a 25-byte subscript and one output with a 25-byte script:
// 4+1+41+(1-1+25)+1+(8+1+25)+8 = 114.
size_t sigHashPreimageSize(const Transaction& tx, size_t inputIdx, size_t subscriptSize) {
  size_t size = 4 + primitives::VarIntSize(tx.Inputs.size());
  size += tx.Inputs.size() * (32 + 4 + 1 + 4);
  if (inputIdx < tx.Inputs.size()) size += primitives::VarIntSize(subscriptSize) - 1 + subscriptSize;
  size += primitives::VarIntSize(tx.Outputs.size());
  for (const auto& out : tx.Outputs) {
    size += 8 + primitives::VarIntSize(out.ScriptPubKey.size()) + out.ScriptPubKey.size();
  }
  return size + 4 + 4;
}

}  // namespace

util::Result<DataPush> readDataPush(ByteSpan script, size_t pos) {
  if (pos >= script.size()) return Error::New("script: unexpected end of data");
  const uint8_t op = script[pos];
  size_t length;
  size_t header;
  // Opcodes 0x01 to 0x4b push that many bytes directly; PUSHDATA1 and PUSHDATA2 carry the length
  // in the one or two bytes that follow.
  if (op >= 0x01 && op <= 0x4b) {
    length = op;
    header = 1;
  } else if (op == kOpPushData1) {
    if (pos + 1 >= script.size()) return Error::New("OP_PUSHDATA1: missing length byte");
    length = script[pos + 1];
    header = 2;
  } else if (op == kOpPushData2) {
    if (script.size() - pos < 3) return Error::New("OP_PUSHDATA2: missing length bytes");
    // Little-endian: length bytes 0x00 0x01 give 256, so with a 3-byte header the push consumes
    // 259 bytes.
    length = static_cast<size_t>(script[pos + 1]) | static_cast<size_t>(script[pos + 2]) << 8;
    header = 3;
  } else {
    return Error::New(fmt::format("script: unsupported opcode 0x{:02x} at offset {}", op, pos));
  }
  // The earlier checks ensure script.size() - pos >= header, so this subtraction cannot wrap, and
  // a push running past the end is rejected.
  if (length > script.size() - pos - header) {
    return Error::New(fmt::format("script: push overflows script boundary (need {} bytes)", length));
  }
  return DataPush{script.subspan(pos + header, length), header + length};
}

util::Result<ScriptSigParts> parseP2PKHScriptSig(ByteSpan script) {
  auto sig = readDataPush(script, 0);
  if (!sig) return util::Wrap(sig.error(), "sig push");
  auto pubKey = readDataPush(script, sig->Consumed);
  if (!pubKey) return util::Wrap(pubKey.error(), "pubkey push");
  if (pubKey->Data.size() != kCompressedPubKeySize) {
    return Error::New(fmt::format("expected 33-byte compressed pubkey, got {} bytes",
                                  pubKey->Data.size()));
  }
  return ScriptSigParts{sig->Data, pubKey->Data};
}

util::Error executeP2PKH(ByteSpan scriptSig, ByteSpan scriptPubKey, const Transaction& tx,
                         size_t inputIdx) {
  auto parts = parseP2PKHScriptSig(scriptSig);
  if (!parts) return util::Wrap(parts.error(), "invalid P2PKH scriptSig");
  const Hash20 expected = primitives::ExtractP2PKHHash(scriptPubKey).value_or(Hash20{});
  if (crypto::Hash160(parts->PubKey) != expected) return Error::New("pubkey hash mismatch");
  if (parts->Sig.size() < 2) return Error::New("signature too short");
  // The signature's last byte is the hash type; only kSigHashAll is accepted, and that byte is
  // dropped before verification.
  const uint8_t hashType = parts->Sig.back();
  if (hashType != kSigHashAll) {
    return Error::New(fmt::format("unsupported sighash type 0x{:02x}", hashType));
  }
  const Hash32 sigHash = calcSigHash(tx, inputIdx, scriptPubKey);
  if (!crypto::Verify(parts->PubKey, sigHash, parts->Sig.first(parts->Sig.size() - 1))) {
    return Error::New("invalid signature");
  }
  return {};
}

util::Error ExecuteScript(ByteSpan scriptSig, ByteSpan scriptPubKey, const Transaction& tx,
                          size_t inputIdx) {
  if (!primitives::IsP2PKHScript(scriptPubKey)) return {};
  return executeP2PKH(scriptSig, scriptPubKey, tx, inputIdx);
}

Hash32 calcSigHash(const Transaction& tx, size_t inputIdx, ByteSpan subscript) {
  Bytes preimage;
  preimage.reserve(sigHashPreimageSize(tx, inputIdx, subscript.size()));
  util::ByteWriter w(preimage);
  w.U32(tx.Version);
  primitives::WriteVarInt(w, tx.Inputs.size());
  for (size_t i = 0; i < tx.Inputs.size(); ++i) {
    const auto& in = tx.Inputs[i];
    w.Raw(in.PreviousOutput.TxID);
    w.U32(in.PreviousOutput.Index);
    // Only the input being signed carries the subscript; every other input is written with a
    // zero-length script. When inputIdx is out of range, no input gets it.
    if (i == inputIdx) {
      primitives::WriteVarInt(w, subscript.size());
      w.Raw(subscript);
    } else {
      w.U8(0x00);
    }
    w.U32(in.Sequence);
  }
  primitives::WriteVarInt(w, tx.Outputs.size());
  for (const auto& out : tx.Outputs) {
    w.I64(out.Value);
    primitives::WriteVarInt(w, out.ScriptPubKey.size());
    w.Raw(out.ScriptPubKey);
  }
  w.U32(tx.LockTime);
  // The hash type goes into the preimage as four bytes, whereas the signature carries it as one.
  w.U32(kSigHashAll);
  return crypto::Hash256(preimage);
}

Hash32 CalcSigHash(const Transaction& tx, size_t inputIdx, ByteSpan subscript) {
  return calcSigHash(tx, inputIdx, subscript);
}

// Two pushes with one-byte lengths: the signature with kSigHashAll appended, then the pubkey. The
// 3 extra reserved bytes are the two length bytes and the hash-type byte.
Bytes BuildP2PKHScriptSig(ByteSpan sig, ByteSpan pubKey) {
  Bytes script;
  script.reserve(sig.size() + pubKey.size() + 3);
  script.push_back(static_cast<uint8_t>(sig.size() + 1));
  script.insert(script.end(), sig.begin(), sig.end());
  script.push_back(kSigHashAll);
  script.push_back(static_cast<uint8_t>(pubKey.size()));
  script.insert(script.end(), pubKey.begin(), pubKey.end());
  return script;
}

}  // namespace crvn::chain

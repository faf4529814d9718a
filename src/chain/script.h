#pragma once
// Checks of P2PKH spends and the signature hash they commit to. This is not a
// general script interpreter: an unlocking script is read as two data pushes.

#include <cstddef>

#include "primitives/transaction.h"
#include "util/bytes.h"
#include "util/error.h"
#include "util/result.h"

namespace crvn::chain {

// The only signature-hash type: sign all inputs and outputs.
inline constexpr uint8_t kSigHashAll = 0x01;

// Checks scriptSig against the output script it spends. A locking script that is
// not the P2PKH template sets no condition (success). Fails with the P2PKH check's
// messages ("invalid P2PKH scriptSig: %w", "pubkey hash mismatch", "signature too
// short", "unsupported sighash type 0x%02x", "invalid signature").
util::Error ExecuteScript(ByteSpan scriptSig, ByteSpan scriptPubKey,
                          const primitives::Transaction& tx, size_t inputIdx);

// The P2PKH check alone; scriptPubKey must be a P2PKH script.
util::Error executeP2PKH(ByteSpan scriptSig, ByteSpan scriptPubKey,
                         const primitives::Transaction& tx, size_t inputIdx);

struct ScriptSigParts {
  ByteSpan Sig;     // DER signature followed by its sighash type byte
  ByteSpan PubKey;  // 33 bytes
};

// Splits an unlocking script into its signature and public-key pushes (views into
// script). Fails with "sig push: %w", "pubkey push: %w" or
// "expected 33-byte compressed pubkey, got %d bytes". Bytes after them are ignored.
util::Result<ScriptSigParts> parseP2PKHScriptSig(ByteSpan script);

struct DataPush {
  ByteSpan Data;    // a view into the script
  size_t Consumed;  // bytes taken from pos
};

// Reads one data push (0x01..0x4B, OP_PUSHDATA1, OP_PUSHDATA2) at pos. Fails with
// "script: unexpected end of data", "OP_PUSHDATA1: missing length byte",
// "OP_PUSHDATA2: missing length bytes", "script: unsupported opcode 0x%02x at
// offset %d" or "script: push overflows script boundary (need %d bytes)".
util::Result<DataPush> readDataPush(ByteSpan script, size_t pos);

// Hash256 of the signature preimage of input inputIdx with subscript in its place
// (every other input gets an empty script). Never fails; an inputIdx that names
// no input gives every input the empty script.
Hash32 calcSigHash(const primitives::Transaction& tx, size_t inputIdx, ByteSpan subscript);
Hash32 CalcSigHash(const primitives::Transaction& tx, size_t inputIdx, ByteSpan subscript);

// The unlocking script: push(sig || 0x01), push(pubKey). sig is DER without the
// type byte and at most 72 bytes; pubKey is 33 bytes.
Bytes BuildP2PKHScriptSig(ByteSpan sig, ByteSpan pubKey);

}  // namespace crvn::chain

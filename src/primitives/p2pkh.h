#pragma once
// The one locking script the chain understands, pay to public-key hash:
// OP_DUP OP_HASH160 <20-byte hash> OP_EQUALVERIFY OP_CHECKSIG (25 bytes).

#include <optional>

#include "util/bytes.h"

namespace crvn::primitives {

inline constexpr size_t kP2PKHScriptSize = 25;

// The 25-byte script paying to pubKeyHash; never fails.
Bytes P2PKHScript(const Hash20& pubKeyHash);

// True when script is exactly 25 bytes with the template's opcodes at offsets
// 0, 1, 2, 23 and 24; the 20 bytes between may be anything. False otherwise.
bool IsP2PKHScript(ByteSpan script);

// The public-key hash at offsets 3 to 22 when IsP2PKHScript(script) holds;
// std::nullopt otherwise (value_or(Hash20{}) gives the 20 zero bytes).
std::optional<Hash20> ExtractP2PKHHash(ByteSpan script);

}  // namespace crvn::primitives

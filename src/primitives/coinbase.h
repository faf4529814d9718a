#pragma once
// Coinbase transactions: the first transaction of a block, which creates the
// block reward and spends the null outpoint.

#include <cstdint>
#include <string_view>

#include "primitives/transaction.h"
#include "util/bytes.h"

namespace crvn::primitives {

// The text the height-0 coinbase carries after its height prefix and extra nonce.
inline constexpr std::string_view kGenesisCoinbaseText = "CRVN Genesis - The Corvane coin begins.";

// The height prefix of a coinbase script: a length byte, then the height's
// little-endian bytes without trailing zeros plus a 00 when the last has its top bit
// set. Height 0 gives 01 00. Never fails.
Bytes encodeScriptHeight(uint64_t height);

// A version-1 coinbase with one input (null outpoint, ScriptSig = height prefix,
// extraNonce as 8 little-endian bytes, then kGenesisCoinbaseText at height 0 only,
// Sequence 0xFFFFFFFF), one output paying reward to scriptPubKey, LockTime 0.
// Never fails; the caller may append outputs.
Transaction NewCoinbaseTx(uint64_t height, int64_t reward, ByteSpan scriptPubKey,
                          uint64_t extraNonce);

}  // namespace crvn::primitives

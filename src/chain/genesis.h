#pragma once
// The genesis block of each network: written directly by the chain store on first
// start, never mined and never validated.

#include <cstdint>

#include "chain/params.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "util/bytes.h"

namespace crvn::chain {

// The public-key hash the genesis reward pays to: twenty zero bytes, so the coins
// can never be spent.
inline constexpr Hash20 burnHash{};

// The 25-byte P2PKH script over burnHash; never fails.
Bytes burnScript();

// The genesis coinbase: version 1, one input spending the null outpoint whose
// ScriptSig is the bare 39-byte genesis text (no height prefix or extra nonce),
// one output paying reward to scriptPubKey, LockTime 0. Never fails.
primitives::Transaction createGenesisCoinbase(int64_t reward, ByteSpan scriptPubKey);

// The genesis block of params: the coinbase of InitialReward to burnScript(),
// timestamp GenesisTimestamp, bits GenesisBits, nonce 0, height 0. Deterministic;
// never fails.
primitives::Block GenesisBlock(const ChainParams& params);

}  // namespace crvn::chain

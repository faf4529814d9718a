#pragma once
// The chain's key layout in the store. The byte formats are fixed: other nodes'
// data directories and tools read them. Hashes are stored in computed byte order;
// heights and output indexes are big-endian so that keys sort numerically.

#include <array>
#include <cstdint>
#include <string_view>

#include "primitives/transaction.h"
#include "util/bytes.h"

namespace crvn::chain {

inline constexpr std::string_view kBlockPrefix = "b/";       // + hash: 96-byte header
inline constexpr std::string_view kBlockTxsPrefix = "bx/";   // + hash: transaction list
inline constexpr std::string_view kHeightPrefix = "h/";      // + u64 BE: block hash
inline constexpr std::string_view kTipKey = "tip";           // tip block hash
inline constexpr std::string_view kTxIndexPrefix = "tx/";    // + txid: block hash
inline constexpr std::string_view kUtxoPrefix = "u/";        // + txid "/" u32 BE: UTXO
inline constexpr std::string_view kUndoPrefix = "bu/";       // + hash: undo record
inline constexpr std::string_view kAddrIndexPrefix = "ai/";  // + hash20 + u64 BE + txid
// The node's own index of unspent P2PKH outputs by public-key hash, and the
// hash of the block it was last brought up to date with. Neither key starts
// with a fixed prefix, and no fixed key starts with them.
inline constexpr std::string_view kUtxoAddrPrefix = "ua/";   // + hash20 + txid + u32 BE
inline constexpr std::string_view kUtxoAddrTipKey = "ua-tip";

using BlockKey = std::array<uint8_t, 34>;
using PrefixedHashKey = std::array<uint8_t, 35>;
using HeightKey = std::array<uint8_t, 10>;
using UtxoKey = std::array<uint8_t, 39>;
using AddrIndexKey = std::array<uint8_t, 63>;
using AddrIndexPrefix = std::array<uint8_t, 23>;
using UtxoAddrKey = std::array<uint8_t, 59>;
using UtxoAddrPrefix = std::array<uint8_t, 23>;

BlockKey blockKey(const Hash32& hash);
PrefixedHashKey blockTxsKey(const Hash32& hash);
HeightKey heightKey(uint64_t height);
PrefixedHashKey txIndexKey(const Hash32& txid);
UtxoKey utxoKey(const primitives::OutPoint& op);
PrefixedHashKey undoKey(const Hash32& blockHash);
AddrIndexKey addrIndexKey(const Hash20& pubKeyHash, uint64_t height, const Hash32& txid);
AddrIndexPrefix addrIndexPrefix(const Hash20& pubKeyHash);
UtxoAddrKey utxoAddrKey(const Hash20& pubKeyHash, const primitives::OutPoint& op);
UtxoAddrPrefix utxoAddrPrefix(const Hash20& pubKeyHash);

// Big-endian encoding helpers shared by keys and records.
void PutBE32(uint8_t* out, uint32_t v);
void PutBE64(uint8_t* out, uint64_t v);
uint32_t GetBE32(const uint8_t* in);
uint64_t GetBE64(const uint8_t* in);

}  // namespace crvn::chain

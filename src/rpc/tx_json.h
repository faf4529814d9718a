#pragma once
// The JSON shapes shared by several methods: a transaction and the difficulty.
#include <cstdint>
#include <optional>

#include "primitives/transaction.h"
#include "util/json_writer.h"

namespace crvn::rpc {

// Writes the transaction object (locktime, size, txid, version, vin, vout),
// with "blockhash" first when given. Never fails.
void txToJSON(util::JSONWriter& w, const primitives::Transaction& tx,
              const std::optional<Hash32>& blockHash = std::nullopt);

// The target of 0x207fffff divided by the target of bits, both rounded to the
// nearest double; 0 when bits' target is zero (or rounds to 0). Negative for a
// compact value with the sign bit set.
double bitsToFloat64(uint32_t bits);

// The JSON string literal of s, as a result on its own.
inline std::string jsonString(std::string_view s) {
  std::string out;
  util::AppendJSONString(out, s);
  return out;
}

// Atoms as coins (atoms / 100,000,000) in a double.
inline double atomsToCoins(int64_t atoms) { return static_cast<double>(atoms) / 1e8; }

}  // namespace crvn::rpc

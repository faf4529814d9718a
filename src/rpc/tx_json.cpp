/*
 * Builds JSON shared by several methods: transactions through txToJSON, and the difficulty figure
 * through bitsToFloat64. bitsToFloat64 turns both targets into doubles with bigToDouble, which
 * rounds a big integer to the nearest double in a single rounding step. It then divides the fixed
 * reference target by the current one.
 */
#include "rpc/tx_json.h"

#include <cmath>

#include "consensus/difficulty.h"
#include "util/hex.h"

namespace crvn::rpc {

namespace {

// Nearest double, ties to even: the top 64 bits with every lower bit folded
// into a sticky bit leave the hardware conversion to round exactly once.
double bigToDouble(const consensus::BigInt& v) {
  // msb below needs a non-zero value, so zero returns early.
  if (v == 0) return 0;
  const bool negative = v < 0;
  const consensus::BigInt mag = negative ? consensus::BigInt(-v) : v;
  // The bit length; for example, a 200-bit magnitude gives 200.
  const unsigned bits = static_cast<unsigned>(boost::multiprecision::msb(mag)) + 1;
  double d;
  // Up to 64 bits fit a uint64_t exactly, so the conversion to double rounds only once.
  if (bits <= 64) {
    d = static_cast<double>(static_cast<uint64_t>(mag));
  } else {
    const unsigned shift = bits - 64;
    // For example, a bit length of 200 gives shift 136, and top keeps bits 199 down to 136.
    uint64_t top = static_cast<uint64_t>(mag >> shift);
    // If any dropped bit is set, setting the lowest kept bit turns an apparent exact halfway case
    // into just above halfway, so it rounds correctly.
    if (boost::multiprecision::lsb(mag) < shift) top |= 1;
    // ldexp scales by a power of two, which adds no second rounding.
    d = std::ldexp(static_cast<double>(top), static_cast<int>(shift));
  }
  return negative ? -d : d;
}

}  // namespace

double bitsToFloat64(uint32_t bits) {
  // Computed once, on the first call.
  static const double kReference = bigToDouble(consensus::CompactToBig(0x207fffff));
  const consensus::BigInt target = consensus::CompactToBig(bits);
  if (target == 0) return 0;
  const double current = bigToDouble(target);
  if (current == 0) return 0;
  // For example, bits 0x207fffff give 1.0, and a target half that size gives 2.0.
  return kReference / current;
}

void txToJSON(util::JSONWriter& w, const primitives::Transaction& tx,
              const std::optional<Hash32>& blockHash) {
  w.BeginObject();
  // When no hash is given, the member is left out rather than written as null.
  if (blockHash) w.Member("blockhash", util::HexEncode(*blockHash));
  w.Member("locktime", uint64_t{tx.LockTime});
  w.Member("size", uint64_t{tx.SerializedSize()});
  w.Member("txid", util::HexEncode(tx.TxID()));
  w.Member("version", uint64_t{tx.Version});
  w.Key("vin").BeginArray();
  const bool coinbase = tx.IsCoinbase();
  for (size_t i = 0; i < tx.Inputs.size(); ++i) {
    const auto& in = tx.Inputs[i];
    w.BeginObject();
    // Only a coinbase's first input is labeled "coinbase"; any later inputs keep "scriptsig".
    if (coinbase && i == 0) {
      w.Member("coinbase", util::HexEncode(in.ScriptSig));
    } else {
      w.Member("scriptsig", util::HexEncode(in.ScriptSig));
    }
    w.Member("sequence", uint64_t{in.Sequence});
    w.Member("txid", util::HexEncode(in.PreviousOutput.TxID));
    w.Member("vout", uint64_t{in.PreviousOutput.Index});
    w.EndObject();
  }
  w.EndArray();
  w.Key("vout").BeginArray();
  for (size_t i = 0; i < tx.Outputs.size(); ++i) {
    const auto& out = tx.Outputs[i];
    w.BeginObject();
    w.Member("n", uint64_t{i});
    w.Member("scriptpubkey", util::HexEncode(out.ScriptPubKey));
    // For example, 150000000 atoms give 1.5.
    w.Member("value", atomsToCoins(out.Value));
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
}

}  // namespace crvn::rpc

/*
 * Converts positional JSON parameters into integers, booleans and 32-byte hashes. Numbers arrive
 * as doubles and go through numberToUint64, which sends out-of-range values to 2^63. Strings go
 * through scanDecimal, which reports overflow only after reading every digit. toInt builds on
 * toUint64, so the two share every error.
 */
#include "rpc/params.h"

#include <fmt/format.h>

#include <cmath>

#include "util/hex.h"
#include "util/quote.h"

namespace crvn::rpc {
using util::Error;

namespace {

// 2^63 and 2^64 as exact doubles, the bounds of the signed and unsigned ranges.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

uint64_t numberToUint64(double d) {
  // For example, 3.9 gives 3; the strict d < kTwo64 keeps 2^64 itself out of a cast that could not
  // hold it.
  if (d >= 0 && d < kTwo64) return static_cast<uint64_t>(d);
  // For example, -1.5 truncates to int64 -1, which becomes 2^64-1 as unsigned.
  if (d > -kTwo63 && d < 0) return static_cast<uint64_t>(static_cast<int64_t>(d));
  return 1ULL << 63;  // NaN, infinities and everything out of range
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

util::Result<uint64_t> scanDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  // Empty or blank-only text counts as end of input.
  if (i == text.size()) return Error::New("unexpected EOF");
  const size_t start = i;
  uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // This checks, before multiplying, whether value*10+digit would pass UINT64_MAX; the loop
    // still runs to the last digit so the error can quote them all.
    if (value > (UINT64_MAX - digit) / 10) overflow = true;
    value = value * 10 + digit;
  }
  // Text after the digits is ignored (for example, "12abc" gives 12); only a missing first digit
  // fails.
  if (i == start) return Error::New("expected integer");
  if (overflow) {
    return Error::New(fmt::format("parsing {}: value out of range",
                                  util::QuoteText(std::string_view(text).substr(start, i - start))));
  }
  return value;
}

}  // namespace

util::Result<uint64_t> toUint64(const JSONValue& v) {
  if (v.is_number()) return numberToUint64(v.get<double>());
  if (v.is_string()) return scanDecimal(v.get_ref<const std::string&>());
  return Error::New(fmt::format("cannot convert {} to uint64", kindName(v)));
}

util::Result<int64_t> toInt(const JSONValue& v) {
  auto u = toUint64(v);
  if (!u) return u.error();
  // Values of 2^63 or more come out negative; for example, the 2^63 fallback becomes INT64_MIN.
  return static_cast<int64_t>(*u);
}

util::Result<bool> toBool(const JSONValue& v) {
  if (v.is_boolean()) return v.get<bool>();
  // Any non-zero number, 0.5 included, reads as true.
  if (v.is_number()) return v.get<double>() != 0;
  return Error::New(fmt::format("cannot convert {} to bool", kindName(v)));
}

util::Result<Hash32> parseHash(const JSONValue& v) {
  if (!v.is_string()) return Error::New(fmt::format("expected string, got {}", kindName(v)));
  auto bytes = util::HexDecode(v.get_ref<const std::string&>());
  if (!bytes) return util::Wrap(bytes.error(), "invalid hex");
  // Length is checked after decoding: 64 hex digits give 32 bytes.
  if (bytes->size() != 32) {
    return Error::New(fmt::format("expected 32-byte hash, got {} bytes", bytes->size()));
  }
  Hash32 h;
  // Bytes are copied in the order given, with no reversal.
  std::copy(bytes->begin(), bytes->end(), h.begin());
  return h;
}

}  // namespace crvn::rpc

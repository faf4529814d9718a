/*
 * Parses option value literals: booleans from a fixed word list, and signed 64-bit integers. For
 * an integer, ParseInt64Literal strips the sign and splitBase picks the base from the prefix.
 * parseMagnitude then reads the digits into an unsigned 64-bit magnitude, which the sign step
 * range-checks.
 */
#include "config/literals.h"

#include <limits>

namespace crvn::config {

namespace {

const util::Error errSyntax = util::Error::New("invalid syntax");
const util::Error errRange = util::Error::New("value out of range");

// The value of c as a digit in base, or -1 when it is not one.
int digitValue(char c, int base) {
  // Only the letters a-f are recognized, so the base is at most 16; a digit at or above base, such
  // as 9 in base 8, yields -1.
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

// Splits off the base prefix. `prefixed` tells whether an underscore may follow it.
struct Based {
  int base;
  std::string_view digits;
  bool prefixed;
};

Based splitBase(std::string_view body) {
  // "07" and "0_7" are octal, with the leading 0 as the prefix; "08" fails later because 8 is no
  // octal digit.
  if (body.size() >= 2 && body[0] == '0') {
    switch (body[1]) {
      case 'x': case 'X': return {16, body.substr(2), true};
      case 'o': case 'O': return {8, body.substr(2), true};
      case 'b': case 'B': return {2, body.substr(2), true};
      default: return {8, body.substr(1), true};
    }
  }
  return {10, body, false};
}

// The magnitude of digits in base, with underscores checked; fails on bad syntax or
// a value above 2^64-1.
util::Result<uint64_t> parseMagnitude(const Based& b) {
  std::string_view d = b.digits;
  // After a prefix a leading underscore is allowed ("0x_ff"), but never in plain decimal ("_5"),
  // and a trailing one never passes.
  if (d.empty() || d.back() == '_' || (d.front() == '_' && !b.prefixed)) return errSyntax;
  uint64_t value = 0;
  bool sawDigit = false;
  bool overflow = false;
  char prev = b.prefixed ? '0' : '\0';
  for (char c : d) {
    if (c == '_') {
      if (prev == '_') return errSyntax;
      prev = c;
      continue;
    }
    int v = digitValue(c, b.base);
    if (v < 0) return errSyntax;
    uint64_t base = static_cast<uint64_t>(b.base);
    // The check is value * base + v > 2^64-1, rearranged so nothing overflows. Overflow is only
    // noted, not returned, so a bad character later still gives "invalid syntax" rather than
    // "value out of range".
    if (value > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(v)) / base) overflow = true;
    value = value * base + static_cast<uint64_t>(v);
    sawDigit = true;
    prev = c;
  }
  if (!sawDigit) return errSyntax;
  if (overflow) return errRange;
  return value;
}

}  // namespace

std::optional<bool> ParseBoolLiteral(std::string_view text) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == f) return false;
  }
  return std::nullopt;
}

util::Result<int64_t> ParseInt64Literal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return errSyntax;
  // "+0" and "-0" also end here, as 0.
  if (text == "0") return int64_t{0};
  auto magnitude = parseMagnitude(splitBase(text));
  if (!magnitude) return magnitude.error();
  constexpr uint64_t maxPositive = std::numeric_limits<int64_t>::max();
  if (negative) {
    // The negative side allows one more than the positive: a magnitude of 2^63 gives INT64_MIN,
    // which negating a positive int64_t cannot reach.
    if (*magnitude > maxPositive + 1) return errRange;
    if (*magnitude == maxPositive + 1) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(*magnitude);
  }
  // Example: 0x8000000000000000 is 2^63, one above INT64_MAX, so it is out of range unless
  // negated.
  if (*magnitude > maxPositive) return errRange;
  return static_cast<int64_t>(*magnitude);
}

}  // namespace crvn::config

/*
 * Renders text as a double-quoted literal. Quote, backslash and seven control characters get named
 * escapes; other printable ASCII is copied as is. Valid UTF-8 sequences are copied whole, and
 * every other byte is written as \x followed by two lowercase hex digits.
 */
#include "util/quote.h"

#include <fmt/format.h>

#include <cstdint>

namespace crvn::util {

namespace {

// Length of the valid UTF-8 sequence starting at text[i] (2 to 4), or 0 when the
// bytes there are not one (overlong forms, surrogates and values past U+10FFFF too).
size_t utf8SequenceLength(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  size_t len = 0;
  uint32_t min = 0;
  uint32_t cp = 0;
  // C0 and C1 are excluded because they could only start overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, min = 0x80, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, min = 0x10000, cp = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off at the end returns 0, so each of its bytes is then written as a \x escape.
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

const char* shortEscape(char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\v': return "\\v";
    default: return nullptr;
  }
}

}  // namespace

std::string QuoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<uint8_t>(text[i]);
    // Named escapes are checked first, so \a, \b, \f and \v keep their short forms instead of \x.
    if (const char* esc = shortEscape(text[i])) {
      out.append(esc);
      ++i;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(text[i]);
      ++i;
    } else if (size_t len = byte >= 0x80 ? utf8SequenceLength(text, i) : 0) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      // This covers DEL and the other controls, for example 0x7f gives \x7f and 0x01 gives \x01,
      // as well as each byte of an invalid UTF-8 sequence.
      out.append(fmt::format("\\x{:02x}", byte));
      ++i;
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace crvn::util

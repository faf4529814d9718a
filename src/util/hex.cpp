/*
 * Converts bytes to and from hex, writing each byte as its high digit followed by its low digit.
 */
#include "util/hex.h"

#include <fmt/format.h>

namespace crvn::util {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string HexEncode(ByteSpan bytes) {
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

Result<Bytes> HexDecode(std::string_view text) {
  // Characters are checked before the length, so "abc!" reports '!' at position 3 rather than an
  // odd length. Nothing is decoded until the whole text passes.
  for (size_t i = 0; i < text.size(); ++i) {
    if (nibble(text[i]) < 0) {
      return Error::New(fmt::format("invalid hex character '{}' at position {}",
                                    std::string_view(&text[i], 1), i));
    }
  }
  if (text.size() % 2 != 0) return Error::New("odd length hex string");
  Bytes out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    // "Af" gives 10 << 4 | 15 = 0xaf.
    out[i] = static_cast<uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
  }
  return out;
}

}  // namespace crvn::util

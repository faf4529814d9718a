#pragma once
// Lowercase hexadecimal text, two digits per byte.

#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/result.h"

namespace crvn::util {

// Lowercase hex of the bytes; "" for none.
std::string HexEncode(ByteSpan bytes);

// Decodes upper- or lowercase hex. Fails with "odd length hex string" or
// "invalid hex character %q at position %d"; never returns partial bytes.
Result<Bytes> HexDecode(std::string_view text);

}  // namespace crvn::util

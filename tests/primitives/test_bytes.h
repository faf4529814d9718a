#pragma once
// Small helpers shared by the primitives tests.

#include <string>

#include "util/bytes.h"
#include "util/hex.h"

namespace crvn::primitives::testing {

// Bytes of a hex text the test itself wrote; blanks are allowed for readability.
inline Bytes Hex(std::string text) {
  std::erase(text, ' ');
  auto bytes = util::HexDecode(text);
  return bytes ? *bytes : Bytes{};
}

}  // namespace crvn::primitives::testing

#pragma once
// Var-string: a variable-length integer giving the length in bytes, then the text.

#include <cstddef>
#include <string>
#include <string_view>

#include "util/byte_io.h"
#include "util/bytes.h"
#include "util/result.h"

namespace crvn::network {

// Appends the length prefix and the text's bytes; never fails.
void writeVarString(util::ByteWriter& buffer, std::string_view text);

struct VarString {
  std::string Text;
  size_t Read = 0;  // length prefix plus text
};

// Reads a var-string from the start of data; bytes after it are left alone. Fails
// with the varint error (primitives::errInvalidVarInt) or errVarStringTooLong when
// the declared length, however large, is more than the bytes after the prefix.
util::Result<VarString> readVarString(ByteSpan data);

}  // namespace crvn::network

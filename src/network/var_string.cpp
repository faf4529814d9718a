/*
 * Writes and reads length-prefixed texts: a varint byte count, then the raw bytes, with no
 * terminator and no check on the characters.
 */
#include "network/var_string.h"

#include "network/message_errors.h"
#include "primitives/varint.h"

namespace crvn::network {

void writeVarString(util::ByteWriter& buffer, std::string_view text) {
  primitives::WriteVarInt(buffer, text.size());
  buffer.Raw(AsBytes(text));
}

util::Result<VarString> readVarString(ByteSpan data) {
  auto length = primitives::DecodeVarInt(data);
  if (!length) return length.error();
  // The 64-bit declared length is compared with the bytes left before it is cast, so a huge length
  // fails instead of reaching the string copy.
  const size_t left = data.size() - length->Read;
  if (length->Value > left) return errVarStringTooLong;
  const auto* text = reinterpret_cast<const char*>(data.data() + length->Read);
  const auto n = static_cast<size_t>(length->Value);
  return VarString{std::string(text, n), length->Read + n};
}

}  // namespace crvn::network

#pragma once
// The variable-length integer used by every count and length in the encodings:
// values below 0xFD take one byte; larger ones a marker byte (0xFD, 0xFE, 0xFF)
// followed by 2, 4 or 8 little-endian bytes.

#include <cstddef>
#include <cstdint>

#include "util/byte_io.h"
#include "util/bytes.h"
#include "util/result.h"

namespace crvn::primitives {

// Number of bytes the shortest encoding of v takes: 1, 3, 5 or 9.
constexpr size_t VarIntSize(uint64_t v) {
  if (v < 0xFD) return 1;
  if (v <= 0xFFFF) return 3;
  if (v <= 0xFFFFFFFF) return 5;
  return 9;
}

// Appends the shortest encoding of v; never fails.
void WriteVarInt(util::ByteWriter& w, uint64_t v);

// The shortest encoding of v as a new byte string; never fails.
Bytes EncodeVarIntPub(uint64_t v);

struct DecodedVarInt {
  uint64_t Value = 0;
  size_t Read = 0;  // bytes taken from the input
};

// Decodes the integer at the start of in, accepting longer-than-needed forms.
// Fails with errInvalidVarInt when in is empty or shorter than its marker needs.
util::Result<DecodedVarInt> DecodeVarInt(ByteSpan in);

// Reads one integer from r. Fails with errInvalidVarInt as DecodeVarInt does;
// r's position is then unspecified.
util::Result<uint64_t> ReadVarInt(util::ByteReader& r);

}  // namespace crvn::primitives

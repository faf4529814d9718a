/*
 * Writes and reads the marker-prefixed integer. WriteVarInt picks the shortest form, and
 * EncodeVarIntPub collects it into a buffer presized by VarIntSize. DecodeVarInt wraps ReadVarInt
 * and also reports how many bytes were consumed.
 */
#include "primitives/varint.h"

#include "primitives/errors.h"

namespace crvn::primitives {

void WriteVarInt(util::ByteWriter& w, uint64_t v) {
  // 0xFC is the largest one-byte value; 0xFD itself becomes FD FD 00.
  if (v < 0xFD) {
    w.U8(static_cast<uint8_t>(v));
  } else if (v <= 0xFFFF) {
    w.U8(0xFD);
    w.U16(static_cast<uint16_t>(v));
  } else if (v <= 0xFFFFFFFF) {
    w.U8(0xFE);
    w.U32(static_cast<uint32_t>(v));
  } else {
    w.U8(0xFF);
    w.U64(v);
  }
}

Bytes EncodeVarIntPub(uint64_t v) {
  Bytes out;
  out.reserve(VarIntSize(v));
  util::ByteWriter w(out);
  WriteVarInt(w, v);
  return out;
}

util::Result<uint64_t> ReadVarInt(util::ByteReader& r) {
  auto marker = r.U8();
  if (!marker) return errInvalidVarInt;
  std::optional<uint64_t> v;
  switch (*marker) {
    case 0xFD: v = r.U16(); break;
    case 0xFE: v = r.U32(); break;
    case 0xFF: v = r.U64(); break;
    default: return static_cast<uint64_t>(*marker);
  }
  if (!v) return errInvalidVarInt;
  return *v;
}

util::Result<DecodedVarInt> DecodeVarInt(ByteSpan in) {
  util::ByteReader r(in);
  auto v = ReadVarInt(r);
  if (!v) return v.error();
  // Pos after the read is the consumed length, for example 5 for an FE form.
  return DecodedVarInt{*v, r.Pos()};
}

}  // namespace crvn::primitives

/*
 * Serializes and parses the "headers" payload. Each fixed-size block header is followed by a
 * varint, which the encoder writes as zero and the decoder reads and discards.
 */
#include "network/headers_msg.h"

#include "network/message_errors.h"
#include "primitives/varint.h"
#include "util/byte_io.h"

namespace crvn::network {

namespace {

using primitives::kBlockHeaderSize;

// One header and, when any byte is left, the varint after it.
util::Error readHeader(util::ByteReader& r, primitives::BlockHeader& out) {
  auto raw = r.Take(kBlockHeaderSize);
  if (!raw) return errHeadersMsgTruncated;
  auto header = primitives::DeserializeBlockHeader(*raw);
  if (!header) return header.error();
  out = *header;
  // Only the last header may leave out its varint: when no bytes remain, the read ends without
  // error.
  if (r.Remaining() == 0) return {};
  auto ignored = primitives::ReadVarInt(r);
  return ignored.error();
}

}  // namespace

Bytes EncodeHeadersMsg(const HeadersMsg& msg) {
  Bytes out;
  out.reserve(primitives::VarIntSize(msg.Headers.size()) +
              msg.Headers.size() * (kBlockHeaderSize + 1));
  util::ByteWriter w(out);
  primitives::WriteVarInt(w, msg.Headers.size());
  for (const primitives::BlockHeader& header : msg.Headers) {
    w.Raw(header.Serialize());
    w.U8(0);
  }
  return out;
}

util::Result<HeadersMsg> DecodeHeadersMsg(ByteSpan data) {
  util::ByteReader r(data);
  auto count = primitives::ReadVarInt(r);
  if (!count) return count.error();
  // This bound counts header bytes only and leaves out the varints, so it limits the allocation
  // without proving there are enough bytes. A header cut short still fails inside readHeader.
  if (*count > r.Remaining() / kBlockHeaderSize) return errHeadersMsgTruncated;
  HeadersMsg msg;
  msg.Headers.resize(static_cast<size_t>(*count));
  for (primitives::BlockHeader& header : msg.Headers) {
    if (auto err = readHeader(r, header)) return err;
  }
  return msg;
}

}  // namespace crvn::network

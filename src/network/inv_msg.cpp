/*
 * Serializes and parses inventory lists: a varint count of 36-byte items, each a 32-bit type
 * followed by a 32-byte hash.
 */
#include "network/inv_msg.h"

#include "network/message_errors.h"
#include "primitives/varint.h"
#include "util/byte_io.h"

namespace crvn::network {

Bytes InvMsg::Encode() const {
  Bytes out;
  out.reserve(primitives::VarIntSize(Items.size()) + Items.size() * kInvVectSize);
  util::ByteWriter w(out);
  primitives::WriteVarInt(w, Items.size());
  for (const InvVect& item : Items) {
    w.U32(item.Type);
    w.Raw(item.Hash);
  }
  return out;
}

util::Result<InvMsg> DecodeInvMsg(ByteSpan data) {
  util::ByteReader r(data);
  auto count = primitives::ReadVarInt(r);
  if (!count) return count.error();
  // The count is bounded by the bytes left, so each U32 and Copy in the loop below finds its
  // bytes.
  if (*count > r.Remaining() / kInvVectSize) return errInvMsgTruncated;
  InvMsg msg;
  msg.Items.resize(static_cast<size_t>(*count));
  for (InvVect& item : msg.Items) {
    item.Type = *r.U32();
    r.Copy(item.Hash);
  }
  return msg;
}

}  // namespace crvn::network

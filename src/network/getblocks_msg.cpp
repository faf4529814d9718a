/*
 * Serializes and parses the "getblocks" payload: a varint count, that many 32-byte locator hashes,
 * then a 32-byte stop hash.
 */
#include "network/getblocks_msg.h"

#include "network/message_errors.h"
#include "primitives/varint.h"
#include "util/byte_io.h"

namespace crvn::network {

Bytes GetBlocksMsg::Encode() const {
  Bytes out;
  out.reserve(primitives::VarIntSize(BlockLocator.size()) + (BlockLocator.size() + 1) * 32);
  util::ByteWriter w(out);
  primitives::WriteVarInt(w, BlockLocator.size());
  for (const Hash32& hash : BlockLocator) w.Raw(hash);
  w.Raw(StopHash);
  return out;
}

util::Result<GetBlocksMsg> DecodeGetBlocksMsg(ByteSpan data) {
  util::ByteReader r(data);
  auto count = primitives::ReadVarInt(r);
  if (!count) return count.error();
  // Dividing the bytes left avoids overflow in count times 32 and rejects large counts before
  // resize. With 64 bytes left, at most 2 hashes pass, and each Copy in the loop finds its bytes.
  if (*count > r.Remaining() / 32) return errGetBlocksMsgTruncated;
  GetBlocksMsg msg;
  msg.BlockLocator.resize(static_cast<size_t>(*count));
  for (Hash32& hash : msg.BlockLocator) r.Copy(hash);
  if (!r.Copy(msg.StopHash)) return errGetBlocksMsgMissingStopHash;
  return msg;
}

}  // namespace crvn::network

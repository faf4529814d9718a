#pragma once
// "getblocks": a block locator (newest first) and a stop hash, asking for the
// hashes of the blocks after the first locator entry the receiver knows.

#include <vector>

#include "util/bytes.h"
#include "util/result.h"

namespace crvn::network {

struct GetBlocksMsg {
  std::vector<Hash32> BlockLocator;  // newest first
  Hash32 StopHash{};                 // all zero for no stop

  // A varint count, the locator hashes, then the stop hash; never fails.
  Bytes Encode() const;

  bool operator==(const GetBlocksMsg&) const = default;
};

// Decodes a "getblocks" payload; bytes after the stop hash are ignored. Fails with
// the varint error unchanged, errGetBlocksMsgTruncated when the count is more than
// the bytes left can hold (checked before anything is allocated), or
// errGetBlocksMsgMissingStopHash when under 32 bytes remain after the locator.
util::Result<GetBlocksMsg> DecodeGetBlocksMsg(ByteSpan data);

}  // namespace crvn::network

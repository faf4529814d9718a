#pragma once
// "headers": a list of block headers, each followed by a varint whose value is
// ignored (it may be left out after the last header). The node decodes it but
// never sends it.

#include <vector>

#include "primitives/block.h"
#include "util/bytes.h"
#include "util/result.h"

namespace crvn::network {

struct HeadersMsg {
  std::vector<primitives::BlockHeader> Headers;
};

// A varint count, then per header its 96 bytes and a zero varint; never fails.
Bytes EncodeHeadersMsg(const HeadersMsg& msg);

// Decodes a "headers" payload; bytes after the last header and its optional varint
// are ignored. Fails with errHeadersMsgTruncated when the count is more than the
// bytes left can hold (checked before anything is allocated) or a header is cut
// short, and with the varint or header decoder's error unchanged.
util::Result<HeadersMsg> DecodeHeadersMsg(ByteSpan data);

}  // namespace crvn::network

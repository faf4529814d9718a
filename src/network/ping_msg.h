#pragma once
// The keep-alive payloads: "ping" carries a nonce that "pong" echoes.

#include <cstdint>

#include "util/bytes.h"
#include "util/result.h"

namespace crvn::network {

struct PingMsg {
  uint64_t Nonce = 0;

  // The nonce as 8 little-endian bytes; never fails.
  Bytes Encode() const;
};

struct PongMsg {
  uint64_t Nonce = 0;

  // The nonce as 8 little-endian bytes; never fails.
  Bytes Encode() const;
};

// The nonce from the first 8 bytes; the rest is ignored. Fails with
// errPingMsgTooShort under 8 bytes. Pongs are never decoded.
util::Result<PingMsg> DecodePingMsg(ByteSpan data);

}  // namespace crvn::network

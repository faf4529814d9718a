/*
 * Ping and pong share one helper that writes only the nonce; decoding reads a single 64-bit value
 * and returns errPingMsgTooShort when the reader cannot supply one.
 */
#include "network/ping_msg.h"

#include "network/message_errors.h"
#include "util/byte_io.h"

namespace crvn::network {

namespace {

Bytes encodeNonce(uint64_t nonce) {
  Bytes out;
  out.reserve(8);
  util::ByteWriter(out).U64(nonce);
  return out;
}

}  // namespace

Bytes PingMsg::Encode() const { return encodeNonce(Nonce); }

Bytes PongMsg::Encode() const { return encodeNonce(Nonce); }

util::Result<PingMsg> DecodePingMsg(ByteSpan data) {
  auto nonce = util::ByteReader(data).U64();
  if (!nonce) return errPingMsgTooShort;
  return PingMsg{*nonce};
}

}  // namespace crvn::network

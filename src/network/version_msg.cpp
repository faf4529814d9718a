/*
 * Encodes and decodes the handshake's version payload in field order. Decoding walks one
 * ByteReader through the data. Each var-string is read from a subspan at the reader's position,
 * and the reader is then advanced past it, so later fields continue right after the text.
 */
#include "network/version_msg.h"

#include "network/message_errors.h"
#include "network/var_string.h"
#include "util/byte_io.h"

namespace crvn::network {

namespace {

// Version, services and timestamp are checked up front, so their three reads below need no error
// test.
constexpr size_t kFixedPartSize = 4 + 8 + 8;

// Reads a var-string at r's position within data and moves r past it.
util::Error readText(util::ByteReader& r, ByteSpan data, std::string& out) {
  auto s = readVarString(data.subspan(r.Pos()));
  if (!s) return s.error();
  r.Take(s->Read);
  out = std::move(s->Text);
  return {};
}

}  // namespace

Bytes VersionMsg::Encode() const {
  Bytes out;
  // The reserve counts the fixed fields, nonce and start height, and allows 9 bytes for each
  // text's length prefix.
  out.reserve(kFixedPartSize + 8 + 4 + 3 * 9 + AddrRecv.size() + AddrFrom.size() +
              UserAgent.size());
  util::ByteWriter w(out);
  w.U32(Version);
  w.U64(Services);
  w.I64(Timestamp);
  writeVarString(w, AddrRecv);
  writeVarString(w, AddrFrom);
  w.U64(Nonce);
  writeVarString(w, UserAgent);
  // A negative height is written as its two's-complement bits, and decoding casts it back to the
  // same value.
  w.U32(static_cast<uint32_t>(StartHeight));
  return out;
}

util::Result<VersionMsg> DecodeVersionMsg(ByteSpan data) {
  if (data.size() < kFixedPartSize) return errVersionMsgTooShort;
  util::ByteReader r(data);
  VersionMsg msg;
  msg.Version = *r.U32();
  msg.Services = *r.U64();
  msg.Timestamp = *r.I64();
  if (auto err = readText(r, data, msg.AddrRecv)) return err;
  if (auto err = readText(r, data, msg.AddrFrom)) return err;
  auto nonce = r.U64();
  if (!nonce) return errVersionMsgTruncatedAtNonce;
  msg.Nonce = *nonce;
  if (auto err = readText(r, data, msg.UserAgent)) return err;
  auto height = r.U32();
  if (!height) return errVersionMsgTruncatedAtStartHeight;
  msg.StartHeight = static_cast<int32_t>(*height);
  return msg;
}

}  // namespace crvn::network

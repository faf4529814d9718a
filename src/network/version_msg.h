#pragma once
// The "version" payload that opens the handshake.

#include <cstdint>
#include <string>

#include "util/bytes.h"
#include "util/result.h"

namespace crvn::network {

struct VersionMsg {
  uint32_t Version = 0;
  uint64_t Services = 0;
  int64_t Timestamp = 0;  // Unix seconds
  std::string AddrRecv;
  std::string AddrFrom;
  uint64_t Nonce = 0;
  std::string UserAgent;
  int32_t StartHeight = 0;

  // Fixed fields little-endian, texts as var-strings, in field order; never fails.
  Bytes Encode() const;

  bool operator==(const VersionMsg&) const = default;
};

// Decodes a "version" payload; bytes after the start height are ignored. Fails with
// errVersionMsgTooShort (under 20 bytes), readVarString's errors unchanged,
// errVersionMsgTruncatedAtNonce or errVersionMsgTruncatedAtStartHeight.
util::Result<VersionMsg> DecodeVersionMsg(ByteSpan data);

}  // namespace crvn::network

#pragma once
// The frame that carries every P2P message: a 24-byte header (magic, command
// padded to 12 bytes, payload length, checksum) followed by the payload. Framing
// knows nothing of payloads; the handlers decode those per command.
//
// Two ways to read frames: a connection that reads the header and then the payload
// on its own uses ParseFrameHeader and CheckPayload; a blocking reader uses
// DecodeMessage, which runs the same checks in the same order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "network/byte_source.h"
#include "util/bytes.h"
#include "util/result.h"

namespace crvn::network {

// The network's four magic bytes (ChainParams::MagicBytes), in wire order.
using NetMagic = std::array<uint8_t, 4>;

// The first four bytes of the payload's SHA3-256, in digest order.
using Checksum = std::array<uint8_t, 4>;

inline constexpr size_t kFrameHeaderSize = 24;
inline constexpr size_t kCommandSize = 12;

// The largest payload a frame header may announce (32 MiB).
inline constexpr uint32_t kMaxPayloadLength = 33'554'432;

// One message in memory.
struct NetMessage {
  NetMagic Magic{};     // as received; left zero on messages built for sending
  std::string Command;  // the command name
  Bytes Payload;        // possibly empty

  bool operator==(const NetMessage&) const = default;
};

// A header that passed the magic and length checks.
struct FrameHeader {
  NetMagic Magic{};
  std::string Command;
  uint32_t Length = 0;  // at most kMaxPayloadLength
  Checksum Sum{};
};

// The first four bytes of SHA3-256 of payload; never fails.
Checksum messageChecksum(ByteSpan payload);

// The whole frame: magic, command padded with zero bytes or cut to 12 bytes, the
// payload length as 32 bits, the checksum, the payload. Never fails; the length
// limit is the reader's to enforce.
Bytes EncodeMessage(const NetMagic& magic, std::string_view command, ByteSpan payload);

// Checks a received header in wire order: a magic other than the expected one fails
// with "magic mismatch: expected %x, got %x"; a length above kMaxPayloadLength with
// "payload length %d exceeds maximum %d". The command is the bytes before the first
// zero byte, or all 12 when there is none.
util::Result<FrameHeader> ParseFrameHeader(std::span<const uint8_t, kFrameHeaderSize> header,
                                           const NetMagic& magic);

// Checks that payload matches the header's checksum; errChecksumMismatch otherwise.
util::Error CheckPayload(const FrameHeader& header, ByteSpan payload);

// Reads exactly one frame from reader. Fails with "read message header: %w" or
// "read payload: %w" (the source's error attached, e.g. errEOF or errUnexpectedEOF),
// with ParseFrameHeader's errors, or with errChecksumMismatch. The payload buffer is
// allocated only after the length passed its limit; a zero length reads nothing.
util::Result<NetMessage> DecodeMessage(ByteSource& reader, const NetMagic& magic);

}  // namespace crvn::network

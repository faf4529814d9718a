/*
 * Builds and reads the 24-byte header that comes before each P2P payload: magic at bytes 0–3, the
 * zero-padded command at 4–15, the little-endian payload length at 16–19 and the checksum at
 * 20–23. EncodeMessage writes the header and payload in that order. ParseFrameHeader and
 * CheckPayload undo it in two steps. DecodeMessage chains both steps around a ByteSource, so the
 * length is checked before the payload is read or allocated.
 */
#include "network/frame.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "crypto/hash.h"
#include "network/message_errors.h"
#include "util/hex.h"

namespace crvn::network {

namespace {

// Byte 0 is the lowest: bytes 01 02 00 00 give 0x0201, which is 513.
uint32_t readLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void writeLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string commandOf(const uint8_t* field) {
  // The command ends at the first zero byte, so a 12-letter command fills the field and needs no
  // terminator.
  const uint8_t* end = std::find(field, field + kCommandSize, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(field), static_cast<size_t>(end - field));
}

}  // namespace

Checksum messageChecksum(ByteSpan payload) {
  const Hash32 digest = crypto::SHA3256(payload);
  Checksum sum;
  std::memcpy(sum.data(), digest.data(), sum.size());
  return sum;
}

Bytes EncodeMessage(const NetMagic& magic, std::string_view command, ByteSpan payload) {
  Bytes out(kFrameHeaderSize + payload.size());
  uint8_t* p = out.data();
  std::memcpy(p, magic.data(), magic.size());
  // Commands longer than 12 characters are cut; shorter ones leave the rest of the field as zero
  // bytes.
  std::copy_n(command.begin(), std::min(command.size(), kCommandSize), p + 4);
  writeLe32(p + 16, static_cast<uint32_t>(payload.size()));
  const Checksum sum = messageChecksum(payload);
  std::memcpy(p + 20, sum.data(), sum.size());
  std::copy(payload.begin(), payload.end(), p + kFrameHeaderSize);
  return out;
}

util::Result<FrameHeader> ParseFrameHeader(std::span<const uint8_t, kFrameHeaderSize> header,
                                           const NetMagic& magic) {
  FrameHeader h;
  std::memcpy(h.Magic.data(), header.data(), h.Magic.size());
  if (h.Magic != magic) {
    return util::Error::New(fmt::format("magic mismatch: expected {}, got {}",
                                        util::HexEncode(magic), util::HexEncode(h.Magic)));
  }
  h.Command = commandOf(header.data() + 4);
  h.Length = readLe32(header.data() + 16);
  if (h.Length > kMaxPayloadLength) {
    return util::Error::New(
        fmt::format("payload length {} exceeds maximum {}", h.Length, kMaxPayloadLength));
  }
  std::memcpy(h.Sum.data(), header.data() + 20, h.Sum.size());
  return h;
}

util::Error CheckPayload(const FrameHeader& header, ByteSpan payload) {
  if (messageChecksum(payload) != header.Sum) return errChecksumMismatch;
  return {};
}

util::Result<NetMessage> DecodeMessage(ByteSource& reader, const NetMagic& magic) {
  std::array<uint8_t, kFrameHeaderSize> raw;
  if (auto err = reader.ReadExactly(raw)) return util::Wrap(err, "read message header");
  auto header = ParseFrameHeader(raw, magic);
  if (!header) return header.error();

  NetMessage msg{header->Magic, std::move(header->Command), {}};
  // A zero-length frame reads nothing more, but its checksum is still checked against the digest
  // of the empty payload.
  if (header->Length != 0) {
    msg.Payload.resize(header->Length);
    if (auto err = reader.ReadExactly(msg.Payload)) return util::Wrap(err, "read payload");
  }
  if (auto err = CheckPayload(*header, msg.Payload)) return err;
  return msg;
}

}  // namespace crvn::network

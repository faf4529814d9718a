/*
 * Exercises message framing: EncodeMessage writes a header of magic, a zero-padded command field,
 * a little-endian payload length and a four-byte checksum, then the payload, and DecodeMessage
 * reads one such frame from a ByteSource. The same decoding can run in two steps: ParseFrameHeader
 * on exactly kFrameHeaderSize bytes, then CheckPayload on the payload. The tests pin the byte
 * layout, the order of header checks, how many bytes each failure consumes, and error messages
 * that name the failing step while keeping a sentinel cause util::Is can find.
 */
#include "network/frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "chain/params.h"
#include "network/message_errors.h"
#include "primitives/test_bytes.h"
#include "util/byte_io.h"

namespace crvn::network {
namespace {

using primitives::testing::Hex;

const NetMagic kMain = chain::MainNetParams().MagicBytes();
const NetMagic kTest = chain::TestNetParams().MagicBytes();

// A raw header with every field chosen by the test, checksum included.
Bytes rawHeader(const NetMagic& magic, std::string_view commandField, uint32_t length,
                const Checksum& sum) {
  // Lets a test write lengths and checksums EncodeMessage never would, such as a length above
  // kMaxPayloadLength or a command field with bytes after a zero.
  Bytes out;
  util::ByteWriter w(out);
  w.Raw(magic);
  Bytes command(kCommandSize, 0);
  std::copy(commandField.begin(), commandField.end(), command.begin());
  w.Raw(command);
  w.U32(length);
  w.Raw(sum);
  return out;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Records the size of every read it forwards, to show what a decoder asked for.
class RecordingSource : public ByteSource {
 public:
  explicit RecordingSource(ByteSpan data) : inner_(data) {}
  util::Error ReadExactly(std::span<uint8_t> dst) override {
    // The size is recorded before forwarding, so a read that fails is counted too.
    reads.push_back(dst.size());
    return inner_.ReadExactly(dst);
  }
  std::vector<size_t> reads;

 private:
  SpanByteSource inner_;
};

TEST(Frame, ChecksumIsTheFirstFourBytesOfSHA3) {
  // Pins the checksum bytes of an empty and a three-byte payload; both values reappear in the
  // expected frames below.
  EXPECT_EQ(messageChecksum({}), (Checksum{0xa7, 0xff, 0xc6, 0xf8}));
  EXPECT_EQ(messageChecksum(AsBytes("abc")), (Checksum{0x3a, 0x98, 0x5d, 0xa7}));
}

TEST(Frame, EncodesHeaderThenPayloadAndDecodesItBack) {
  struct Case {
    std::string command;
    std::string wantField;  // the 12 command bytes as hex
    std::string wantCommand;
  };
  // A 12-character command fills the field with no zero terminator. A 13-character one is cut to
  // 12 bytes, so it decodes without its last letter.
  const std::vector<Case> cases = {
      {"version", "76657273696f6e0000000000", "version"},
      {"", "000000000000000000000000", ""},
      {"abcdefghijkl", "6162636465666768696a6b6c", "abcdefghijkl"},
      {"abcdefghijklm", "6162636465666768696a6b6c", "abcdefghijkl"},
  };
  const Bytes payload = {'a', 'b', 'c'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Bytes frame = EncodeMessage(kMain, c.command, payload);
    // Expected frame: magic, the command field, length 3 as little-endian, the checksum pinned
    // above for "abc", then the payload itself.
    EXPECT_EQ(frame, Hex("4352564e" + c.wantField + "03000000 3a985da7 616263"));

    SpanByteSource source(frame);
    auto msg = DecodeMessage(source, kMain);
    ASSERT_TRUE(msg.ok()) << msg.error().Message();
    EXPECT_EQ(*msg, (NetMessage{kMain, c.wantCommand, payload}));
    EXPECT_EQ(source.Remaining(), 0u);
  }
}

TEST(Frame, EmptyPayloadCarriesEmptyChecksumAndNeedsNoSecondRead) {
  const Bytes frame = EncodeMessage(kTest, "verack", {});
  EXPECT_EQ(frame, Hex("4352766e 76657261636b000000000000 00000000 a7ffc6f8"));

  RecordingSource source(frame);
  auto msg = DecodeMessage(source, kTest);
  ASSERT_TRUE(msg.ok()) << msg.error().Message();
  EXPECT_EQ(*msg, (NetMessage{kTest, "verack", {}}));
  // With a zero length the decoder makes only the header read, and no zero-size payload read
  // follows.
  EXPECT_EQ(source.reads, std::vector<size_t>{kFrameHeaderSize});
}

TEST(Frame, HeaderParserChecksMagicFirstThenLength) {
  const Checksum sum{1, 2, 3, 4};
  struct Case {
    std::string name;
    Bytes header;
    std::string wantError;  // "" when accepted
    std::string wantCommand;
  };
  // kMaxPayloadLength passes, one more fails, and UINT32_MAX is reported unwrapped. A wrong magic
  // paired with an oversized length reports only the magic, so magic is checked first. The command
  // ends at its first zero byte.
  const std::vector<Case> cases = {
      {"largest length", rawHeader(kMain, "block", kMaxPayloadLength, sum), "", "block"},
      {"bytes after the first zero", rawHeader(kMain, std::string("ping\0xyz", 8), 0, sum), "",
       "ping"},
      {"length one over", rawHeader(kMain, "block", kMaxPayloadLength + 1, sum),
       "payload length 33554433 exceeds maximum 33554432", ""},
      {"largest 32-bit length", rawHeader(kMain, "block", UINT32_MAX, sum),
       "payload length 4294967295 exceeds maximum 33554432", ""},
      {"other network", rawHeader(kTest, "ping", 8, sum),
       "magic mismatch: expected 4352564e, got 4352766e", ""},
      {"wrong magic and length", rawHeader({0, 0, 0, 1}, "ping", UINT32_MAX, sum),
       "magic mismatch: expected 4352564e, got 00000001", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = ParseFrameHeader(
        std::span<const uint8_t, kFrameHeaderSize>(c.header.data(), kFrameHeaderSize), kMain);
    if (!c.wantError.empty()) {
      ASSERT_FALSE(header.ok());
      EXPECT_EQ(header.error().Message(), c.wantError);
      continue;
    }
    ASSERT_TRUE(header.ok()) << header.error().Message();
    EXPECT_EQ(header->Magic, kMain);
    EXPECT_EQ(header->Command, c.wantCommand);
    EXPECT_EQ(header->Sum, sum);
  }
}

TEST(Frame, HeaderThenPayloadPathChecksTheChecksum) {
  const Bytes frame = EncodeMessage(kMain, "tx", AsBytes("payload"));
  auto header =
      ParseFrameHeader(std::span<const uint8_t, kFrameHeaderSize>(frame.data(), 24), kMain);
  ASSERT_TRUE(header.ok()) << header.error().Message();
  EXPECT_EQ(header->Length, 7u);
  const ByteSpan payload = ByteSpan(frame).subspan(kFrameHeaderSize);
  // CheckPayload returns an error that tests false on success; flipping one payload bit makes it
  // errChecksumMismatch.
  EXPECT_FALSE(CheckPayload(*header, payload));
  Bytes altered(payload.begin(), payload.end());
  altered[0] ^= 1;
  EXPECT_TRUE(CheckPayload(*header, altered).SameAs(errChecksumMismatch));
}

TEST(Frame, DecodeFailuresNameTheStepAndKeepTheCause) {
  const Bytes good = EncodeMessage(kMain, "ping", Hex("0102030405060708"));
  const Bytes header = Bytes(good.begin(), good.begin() + kFrameHeaderSize);
  Bytes badSum = good;
  badSum.back() ^= 0x80;
  // The 40 trailing bytes follow the header where a payload would be. A leftAfter of 40 shows the
  // oversized length is rejected before any payload read.
  const Bytes oversized =
      concat(rawHeader(kMain, "block", kMaxPayloadLength + 1, {}), Bytes(40, 0));
  struct Case {
    std::string name;
    Bytes stream;
    std::string wantError;
    util::Error wantCause;  // empty when the failure has no sentinel
    size_t leftAfter;       // bytes the decoder must not have read
  };
  // An empty stream gives EOF, and 10 of the 24 header bytes give unexpected EOF. Likewise, a
  // header with no payload gives EOF and a cut payload gives unexpected EOF, each prefixed by its
  // step.
  const std::vector<Case> cases = {
      {"stream at a frame boundary", {}, "read message header: EOF", errEOF, 0},
      {"stream ends inside the header", Bytes(good.begin(), good.begin() + 10),
       "read message header: unexpected EOF", errUnexpectedEOF, 0},
      {"stream ends before the payload", header, "read payload: EOF", errEOF, 0},
      {"stream ends inside the payload", Bytes(good.begin(), good.end() - 3),
       "read payload: unexpected EOF", errUnexpectedEOF, 0},
      {"other network",
       EncodeMessage(kTest, "ping", {}),
       "magic mismatch: expected 4352564e, got 4352766e",
       {},
       0},
      {"length over the limit",
       oversized,
       "payload length 33554433 exceeds maximum 33554432",
       {},
       40},
      {"payload altered", badSum, "message checksum mismatch", errChecksumMismatch, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpanByteSource source(c.stream);
    auto msg = DecodeMessage(source, kMain);
    ASSERT_FALSE(msg.ok());
    EXPECT_EQ(msg.error().Message(), c.wantError);
    // A default util::Error tests false, so the magic and length cases check only the message.
    if (c.wantCause) {
      EXPECT_TRUE(util::Is(msg.error(), c.wantCause));
    }
    EXPECT_EQ(source.Remaining(), c.leftAfter);
  }
}

TEST(Frame, ConsecutiveFramesDecodeInOrderThenEndCleanly) {
  const Bytes stream = concat(EncodeMessage(kMain, "ping", Hex("0807060504030201")),
                              EncodeMessage(kMain, "verack", {}));
  SpanByteSource source(stream);
  auto first = DecodeMessage(source, kMain);
  auto second = DecodeMessage(source, kMain);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->Command, "ping");
  EXPECT_EQ(first->Payload, Hex("0807060504030201"));
  EXPECT_EQ(second->Command, "verack");
  // After the last whole frame, a further decode reports plain errEOF, the clean end a caller can
  // tell from a frame cut short.
  auto end = DecodeMessage(source, kMain);
  ASSERT_FALSE(end.ok());
  EXPECT_TRUE(util::Is(end.error(), errEOF));
}

}  // namespace
}  // namespace crvn::network

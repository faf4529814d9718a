/*
 * Tests Base58 text against known byte strings in both directions, and shows that base58Decode
 * signals a character outside the alphabet by returning an empty result. It then checks
 * Base58Check, which carries a version byte, a payload and a checksum, through round trips and
 * exact error messages, and ends with address derivation from a public key.
 */
#include "crypto/base58.h"

#include <gtest/gtest.h>

#include <string>

#include "util/hex.h"

namespace crvn::crypto {
namespace {

Bytes fromHex(std::string_view text) { return util::HexDecode(text).value(); }

TEST(Base58, EncodesAndDecodesKnownPairs) {
  struct Case {
    std::string hex;
    std::string text;
  };
  // Each leading 00 byte becomes a leading '1': "000001" gives "11" followed by the encoding of 1,
  // which is "2".
  const std::vector<Case> cases = {
      {"", ""},
      {"00", "1"},
      {"000001", "112"},
      {"61", "2g"},
      {"48656c6c6f20576f726c6421", "2NEpo7TZRRrLZSi2U"},
      {"0000287fb4cd", "11233QC4"},
      {"ffffffffffffffff", "jpXCZedGfVQ"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324252627",
       "1fAhYWqs6ctsWHNZtpYJNB9BxxQPq4Pa5LkbLC3wpAHLipXE7tXVY"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base58Encode(fromHex(c.hex)), c.text) << c.hex;
    EXPECT_EQ(util::HexEncode(base58Decode(c.text)), c.hex) << c.text;
  }
}

TEST(Base58, DecodeRejectsCharactersOutsideTheAlphabet) {
  const std::vector<std::string> texts = {
      "0", "O", "I", "l", "2g0", "2g ", "+", std::string("2g\0", 3),
      "2g\xc3\xa9",  // U+00E9 in UTF-8
      "\x80", "\xff",
  };
  for (const auto& t : texts) {
    EXPECT_TRUE(base58Decode(t).empty()) << util::HexEncode(AsBytes(t));
  }
}

const Bytes kHash20 = fromHex("751e76e8199196d454941c45d1b3a323f1433bd6");

TEST(Base58Check, VersionedPayloadsRoundTrip) {
  struct Case {
    uint8_t version;
    Bytes payload;
    std::string text;  // "" when only the round trip is checked
  };
  // Version 0x00 with an empty payload still yields "1Wh4bh": a '1' for the zero version byte,
  // then the checksum.
  const std::vector<Case> cases = {
      {0x32, Bytes(20, 0x00), "M7uAERuQW2AotfyLDyewFGcLUDtAYu9v5V"},
      {0x32, Bytes(20, 0xFF), "MXEmDYChDCdgi77RFPzFjPt86j97D1UC7r"},
      {0x32, kHash20, "MJaRnao1s62a2zAKSkmG582KbLKianqb7v"},
      {0x6F, Bytes(20, 0x00), "mfWxJ45yp2SFn7UciZyNpvDKrzbhyfKrY8"},
      {0x00, {}, "1Wh4bh"},
      {0x00, Bytes(3, 0x00), ""},
      {0x80, Bytes(33, 0xAB), ""},
  };
  for (const auto& c : cases) {
    std::string text = Base58CheckEncode(c.version, c.payload);
    if (!c.text.empty()) {
      EXPECT_EQ(text, c.text);
    }
    if (c.version == 0x32 && c.payload.size() == 20) {
      EXPECT_EQ(text.size(), 34u) << text;
      EXPECT_EQ(text[0], 'M') << text;
    }
    auto got = Base58CheckDecode(text);
    ASSERT_TRUE(got.ok()) << text << ": " << got.error().Message();
    EXPECT_EQ(got->version, c.version) << text;
    EXPECT_EQ(got->payload, c.payload) << text;
  }
}

TEST(Base58Check, DecodeErrors) {
  const std::string valid = "MJaRnao1s62a2zAKSkmG582KbLKianqb7v";
  auto replaced = [&](size_t pos, char c) {
    std::string t = valid;
    t[pos] = c;
    return t;
  };
  struct Case {
    std::string text;
    std::string want;
  };
  // A character outside the alphabet makes the decode empty, so it reports "too short" rather than
  // a character error. "1111" decodes to four zero bytes, one short of a version byte plus a
  // four-byte checksum. Changing the first character alters the version, and appending a character
  // alters the number, so either one breaks the checksum.
  const std::vector<Case> cases = {
      {"", "base58check: too short"},
      {"0", "base58check: too short"},
      {"1111", "base58check: too short"},
      {"2NEpo7TZRR", "base58check: invalid checksum"},
      {replaced(10, '0'), "base58check: too short"},
      {replaced(33, 'l'), "base58check: too short"},
      {valid + "\xc3\xa9", "base58check: too short"},
      {replaced(10, valid[10] == 'z' ? 'y' : 'z'), "base58check: invalid checksum"},
      {replaced(33, valid[33] == '2' ? '3' : '2'), "base58check: invalid checksum"},
      {replaced(0, 'N'), "base58check: invalid checksum"},
      {valid + "1", "base58check: invalid checksum"},
  };
  for (const auto& c : cases) {
    auto got = Base58CheckDecode(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().Message(), c.want) << c.text;
  }
}

TEST(PubKeyToAddress, HashesTheKeyAndRefusesEmptyInput) {
  // The compressed generator point, whose Hash160 is kHash20.
  Bytes pub = fromHex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  auto addr = PubKeyToAddress(pub, 0x32);
  ASSERT_TRUE(addr.ok());
  EXPECT_EQ(*addr, "MJaRnao1s62a2zAKSkmG582KbLKianqb7v");

  auto empty = PubKeyToAddress({}, 0x32);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().Message(), "public key bytes cannot be empty");
}

}  // namespace
}  // namespace crvn::crypto

/*
 * Encodes bytes as Base58 by repeated division by 58 and decodes text by repeated multiplication,
 * with each leading zero byte carried as a '1' character. Base58Check wraps this codec: encoding
 * appends the first four bytes of Hash256 over the version and payload, and decoding recomputes
 * them and splits off the version byte. PubKeyToAddress hashes the key with Hash160 and passes it
 * to Base58CheckEncode.
 */
#include "crypto/base58.h"

#include <algorithm>
#include <array>

#include "crypto/hash.h"

namespace crvn::crypto {

namespace {

using util::Error;

// Failure values built once and returned by the functions below.
const Error errTooShort = Error::New("base58check: too short");
const Error errBadChecksum = Error::New("base58check: invalid checksum");
const Error errEmptyPubKey = Error::New("public key bytes cannot be empty");

constexpr size_t kChecksumSize = 4;

// Digit value of each ASCII character, -1 outside the alphabet.
constexpr std::array<int8_t, 128> makeDigitTable() {
  std::array<int8_t, 128> table{};
  table.fill(-1);
  for (size_t i = 0; i < kBase58Alphabet.size(); ++i) {
    // Each alphabet character sets its own slot, so characters missing from the alphabet, such as
    // '0', 'O', 'I' and 'l', keep -1.
    table[static_cast<unsigned char>(kBase58Alphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}
constexpr std::array<int8_t, 128> kDigitValue = makeDigitTable();

// Digit value of c, or -1 when c is not in the alphabet (every non-ASCII byte included).
int digitValue(char c) {
  auto u = static_cast<unsigned char>(c);
  // A byte of 128 or more would index past the table, so it is rejected here.
  return u < kDigitValue.size() ? kDigitValue[u] : -1;
}

std::array<uint8_t, kChecksumSize> checksum(ByteSpan data) {
  Hash32 h = Hash256(data);
  std::array<uint8_t, kChecksumSize> out;
  std::copy_n(h.begin(), kChecksumSize, out.begin());
  return out;
}

}  // namespace

std::string base58Encode(ByteSpan input) {
  size_t zeros = 0;
  while (zeros < input.size() && input[zeros] == 0) ++zeros;

  // Repeated long division of the remaining big-endian number by 58; each pass
  // yields the next least-significant digit.
  Bytes number(input.begin() + zeros, input.end());
  std::string digits;
  digits.reserve(number.size() * 138 / 100 + 1);  // log(256)/log(58) < 1.38
  size_t start = 0;
  while (start < number.size()) {
    uint32_t remainder = 0;
    for (size_t i = start; i < number.size(); ++i) {
      uint32_t cur = (remainder << 8) | number[i];
      number[i] = static_cast<uint8_t>(cur / 58);
      remainder = cur % 58;
    }
    digits.push_back(kBase58Alphabet[remainder]);
    while (start < number.size() && number[start] == 0) ++start;
  }

  // For input {0x00, 0x3a}, number is {0x3a}: 58 divides to 1 remainder 0, pushing '1', then 1
  // gives remainder 1, pushing '2'. Reversed and prefixed with one '1' for the zero byte, this
  // gives "121".
  std::string out(zeros, kBase58Alphabet[0]);
  out.append(digits.rbegin(), digits.rend());
  return out;
}

Bytes base58Decode(std::string_view text) {
  size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == kBase58Alphabet[0]) ++zeros;

  // number = number * 58 + digit, kept little-endian so it grows at the back; it never
  // holds a most-significant zero byte, so the number 0 has no bytes.
  Bytes number;
  number.reserve(text.size() * 733 / 1000 + 1);  // log(58)/log(256) < 0.733
  for (char c : text.substr(zeros)) {
    int value = digitValue(c);
    // An invalid character gives an empty result, which Base58CheckDecode reports as too short.
    if (value < 0) return {};
    uint32_t carry = static_cast<uint32_t>(value);
    for (uint8_t& b : number) {
      uint32_t cur = uint32_t(b) * 58 + carry;
      b = static_cast<uint8_t>(cur);
      carry = cur >> 8;
    }
    // A carry above 255 extends the number one byte at a time at its most significant end.
    for (; carry != 0; carry >>= 8) number.push_back(static_cast<uint8_t>(carry));
  }

  Bytes out(zeros, 0);
  out.insert(out.end(), number.rbegin(), number.rend());
  return out;
}

std::string Base58CheckEncode(uint8_t version, ByteSpan payload) {
  Bytes data;
  data.reserve(1 + payload.size() + kChecksumSize);
  data.push_back(version);
  data.insert(data.end(), payload.begin(), payload.end());
  auto sum = checksum(data);
  data.insert(data.end(), sum.begin(), sum.end());
  return base58Encode(data);
}

util::Result<VersionedPayload> Base58CheckDecode(std::string_view text) {
  Bytes decoded = base58Decode(text);
  // Five bytes is the minimum: one version byte and four checksum bytes, with an empty payload.
  if (decoded.size() < 1 + kChecksumSize) return errTooShort;
  const size_t body = decoded.size() - kChecksumSize;
  auto sum = checksum(ByteSpan(decoded).first(body));
  if (!std::equal(sum.begin(), sum.end(), decoded.begin() + body)) return errBadChecksum;
  return VersionedPayload{decoded[0], Bytes(decoded.begin() + 1, decoded.begin() + body)};
}

util::Result<std::string> PubKeyToAddress(ByteSpan pubKey, uint8_t version) {
  if (pubKey.empty()) return errEmptyPubKey;
  Hash20 hash = Hash160(pubKey);
  return Base58CheckEncode(version, hash);
}

}  // namespace crvn::crypto

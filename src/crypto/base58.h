#pragma once
// Base58 and Base58Check text encodings of byte strings (addresses).

#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/result.h"

namespace crvn::crypto {

// The 58-character alphabet; a digit's value is its position.
inline constexpr std::string_view kBase58Alphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Base58 of the bytes, one '1' per leading zero byte; "" for no bytes.
std::string base58Encode(ByteSpan input);

// The bytes of a Base58 text; an empty result when any character (any non-ASCII
// code point included) is outside the alphabet.
Bytes base58Decode(std::string_view text);

struct VersionedPayload {
  uint8_t version;
  Bytes payload;
};

// Base58 of version, payload and the first 4 bytes of Hash256(version || payload).
std::string Base58CheckEncode(uint8_t version, ByteSpan payload);

// Splits a Base58Check text into its version and payload (of any length). Fails with
// "base58check: too short" (fewer than 5 bytes, or a character outside the alphabet)
// or "base58check: invalid checksum".
util::Result<VersionedPayload> Base58CheckDecode(std::string_view text);

// Base58Check of version and Hash160(pubKey). Fails with
// "public key bytes cannot be empty"; the key's form is not checked.
util::Result<std::string> PubKeyToAddress(ByteSpan pubKey, uint8_t version);

}  // namespace crvn::crypto

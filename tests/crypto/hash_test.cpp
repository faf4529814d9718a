/*
 * Checks known-answer vectors for SHA3256, DoubleSHA3256, Hash256 and Hash160. Each function is
 * wrapped in a closure that hex-encodes its digest, so digests of different widths share one
 * table. A last test confirms that SHA3256 uses SHA-3 padding: its empty-string digest must differ
 * from the one produced by the 0x01 Keccak padding.
 */
#include "crypto/hash.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "util/hex.h"

namespace crvn::crypto {
namespace {

template <size_t N>
std::string hex(const std::array<uint8_t, N>& h) {
  return util::HexEncode(h);
}

// digest returns hex text, so 20-byte and 32-byte results compare the same way against want.
struct DigestCase {
  const char* name;
  std::function<std::string(ByteSpan)> digest;
  std::string input;
  const char* want;
};

TEST(Digests, KnownVectors) {
  auto sha3 = [](ByteSpan d) { return hex(SHA3256(d)); };
  auto dsha3 = [](ByteSpan d) { return hex(DoubleSHA3256(d)); };
  auto h256 = [](ByteSpan d) { return hex(Hash256(d)); };
  auto h160 = [](ByteSpan d) { return hex(Hash160(d)); };
  const std::vector<DigestCase> cases = {
      {"SHA3256 empty", sha3, "", "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
      {"SHA3256 abc", sha3, "abc", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
      {"DoubleSHA3256 abc", dsha3, "abc",
       "f6362cbb9fb8a60f03c2f0d8124d2c6a1a828e2db8e8b05a6f699735b4492cbc"},
      {"Hash256 empty", h256, "", "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456"},
      {"Hash256 abc", h256, "abc", "4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358"},
      {"Hash160 empty", h160, "", "b472a266d0bd89c13706a4132ccfb16f7c3b9fcb"},
      {"Hash160 abc", h160, "abc", "bb1be98c142444d7a56aa3981c3942a978e4dc33"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.digest(AsBytes(c.input)), c.want) << c.name;
  }
}

TEST(Digests, SHA3IsNotKeccakPadded) {
  // Keccak-256 of the empty string, padded with domain byte 0x01.
  EXPECT_NE(hex(SHA3256({})), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
}

}  // namespace
}  // namespace crvn::crypto

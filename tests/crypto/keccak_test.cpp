/*
 * Checks every proof-of-work kernel listed by AvailablePowHashers. A kernel hashes Lanes
 * consecutive nonces in one call, and each lane must match DoubleSHA3256 of the header with that
 * nonce written in. The inputs are fixed headers, nonces near 2^63 and 2^64 that force
 * wrap-around, and seeded random headers. Kernels this CPU cannot run are left out of the list,
 * and the test prints which kernels it ran.
 */
#include "crypto/keccak/pow_hasher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "primitives/block.h"

namespace crvn::crypto::keccak {
namespace {

using primitives::HeaderBytes;

constexpr uint64_t kMaxNonce = std::numeric_limits<uint64_t>::max();

// Writes the nonce little-endian into bytes 80 to 87. For example, nonce 0x0102 sets byte 80 to
// 0x02 and byte 81 to 0x01.
HeaderBytes withNonce(HeaderBytes header, uint64_t nonce) {
  for (int i = 0; i < 8; ++i) header[80 + i] = static_cast<uint8_t>(nonce >> (8 * i));
  return header;
}

// Runs one batch and checks every lane against the library digest of the header
// carrying that lane's nonce.
void expectBatchMatches(const PowHasher& hasher, const HeaderBytes& header, uint64_t firstNonce) {
  std::vector<Hash32> out(hasher.Lanes);
  hasher.Hash(header.data(), firstNonce, out.data());
  for (size_t lane = 0; lane < hasher.Lanes; ++lane) {
    const uint64_t nonce = firstNonce + lane;  // wraps past the last nonce
    EXPECT_EQ(out[lane], DoubleSHA3256(withNonce(header, nonce)))
        << hasher.Name << " lane " << lane << " nonce " << nonce;
  }
}

// Byte i is seed + step * i, wrapping modulo 256.
HeaderBytes patterned(uint8_t seed, uint8_t step) {
  HeaderBytes h;
  for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<uint8_t>(seed + step * i);
  return h;
}

TEST(PowHasher, ListsPortableFirstAndBestLast) {
  const auto all = AvailablePowHashers();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().Lanes, 1u);
  // The address comparison holds only if all views the same storage that BestPowHasher points
  // into, so it checks identity rather than equal fields.
  EXPECT_EQ(&BestPowHasher(), &all.back());
  for (const auto& h : all) EXPECT_LE(h.Lanes, kMaxPowLanes) << h.Name;
  // A kernel this CPU cannot run is not tested on it: say which ones are.
  std::string tested;
  for (const auto& h : all) {
    if (!tested.empty()) tested += ", ";
    tested += h.Name;
  }
  RecordProperty("kernels_tested", tested);
  std::printf("kernels tested on this CPU: %s\n", tested.c_str());
}

TEST(PowHasher, EveryKernelMatchesLibraryOnFixedHeaders) {
  struct Case {
    const char* what;
    HeaderBytes header;
    uint64_t firstNonce;
  };
  HeaderBytes zeros{}, ones;
  ones.fill(0xff);
  // The case with 0xdeadbeef already in the nonce bytes shows that the kernel overwrites them.
  // Starting on the last nonce sends the second lane to 0.
  const std::vector<Case> cases = {
      {"all zero, nonce 0", zeros, 0},
      {"all ones, nonce 0", ones, 0},
      {"pattern, small nonce", patterned(1, 7), 5},
      {"stale nonce bytes are ignored", withNonce(patterned(9, 13), 0xdeadbeef), 42},
      {"high bits of nonce", patterned(3, 5), 0x8000000000000000ull - 3},
      {"batch ending on the last nonce", patterned(2, 11), kMaxNonce - 7},
      {"batch starting on the last nonce wraps", patterned(4, 17), kMaxNonce},
  };
  for (const auto& hasher : AvailablePowHashers()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      expectBatchMatches(hasher, c.header, c.firstNonce);
      // The last lane of this kernel lands exactly on the last nonce.
      expectBatchMatches(hasher, c.header, kMaxNonce - (hasher.Lanes - 1));
    }
  }
}

TEST(PowHasher, EveryKernelMatchesLibraryOnRandomHeaders) {
  // A fixed seed makes any failing header reproducible.
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 50; ++round) {
    HeaderBytes header;
    for (auto& b : header) b = static_cast<uint8_t>(rng());
    const uint64_t nonce = rng();
    for (const auto& hasher : AvailablePowHashers()) expectBatchMatches(hasher, header, nonce);
  }
}

}  // namespace
}  // namespace crvn::crypto::keccak

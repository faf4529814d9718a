#pragma once
// Keccak-f[1600] written once over a lane type, plus the double SHA3-256 of a
// 96-byte header with a per-lane nonce built on it. Each kernel file supplies
// its own Ops (a lane type and its xor, rotate and chi) from an anonymous
// namespace, so every instantiation stays local to the file compiled for its
// instruction set.
//
// Ops provides: V; Broadcast(uint64_t); Nonces(uint64_t first) (first + lane);
// Xor(a, b); Xor3(a, b, c); Rol<N>(a); Chi(a, b, c) = a ^ (~b & c);
// Store(const V lanes[4], Hash32* out) writing one digest per lane; and
// kXor3IsOneOp, true when Xor3 is a single instruction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "util/bytes.h"

namespace crvn::crypto::keccak::detail {

inline constexpr size_t kRounds = 24;
inline constexpr size_t kHeaderSize = 96;
inline constexpr size_t kNonceLane = 10;  // header bytes 80..87, little-endian
inline constexpr uint64_t kDomainByte = 0x06;          // SHA3 suffix and first pad bit
inline constexpr uint64_t kFinalPadBit = 1ull << 63;   // last bit of the 136-byte rate

// Round constants from the degree-8 LFSR x^8 + x^6 + x^5 + x^4 + 1: bit 2^j - 1
// of round i's constant is the LFSR output number 7i + j.
constexpr std::array<uint64_t, kRounds> makeRoundConstants() {
  std::array<uint64_t, kRounds> rc{};
  unsigned lfsr = 1;
  for (size_t round = 0; round < kRounds; ++round) {
    for (unsigned j = 0; j < 7; ++j) {
      if (lfsr & 1) rc[round] ^= 1ull << ((1u << j) - 1);
      lfsr = (lfsr & 0x80) ? ((lfsr << 1) ^ 0x71) & 0xff : (lfsr << 1);
    }
  }
  return rc;
}

// Rotation of lane x + 5y: walk (x, y) <- (y, 2x + 3y) from (1, 0), the t-th
// lane visited rotating by (t + 1)(t + 2) / 2.
constexpr std::array<int, 25> makeRotations() {
  std::array<int, 25> rho{};
  size_t x = 1, y = 0;
  for (size_t t = 0; t < 24; ++t) {
    rho[x + 5 * y] = static_cast<int>(((t + 1) * (t + 2) / 2) % 64);
    const size_t nx = y, ny = (2 * x + 3 * y) % 5;
    x = nx;
    y = ny;
  }
  return rho;
}

// Where lane x + 5y lands after pi: position y + 5 * (2x + 3y).
constexpr std::array<size_t, 25> makePiTargets() {
  std::array<size_t, 25> to{};
  for (size_t x = 0; x < 5; ++x)
    for (size_t y = 0; y < 5; ++y) to[x + 5 * y] = y + 5 * ((2 * x + 3 * y) % 5);
  return to;
}

inline constexpr auto kRoundConstants = makeRoundConstants();
inline constexpr auto kRotations = makeRotations();
inline constexpr auto kPiTargets = makePiTargets();

constexpr std::array<size_t, 25> makePiSources() {
  std::array<size_t, 25> from{};
  for (size_t i = 0; i < 25; ++i) from[kPiTargets[i]] = i;
  return from;
}
inline constexpr auto kPiSources = makePiSources();

static_assert(kRoundConstants[0] == 1 && kRoundConstants[1] == 0x8082 &&
              kRoundConstants[23] == 0x8000000080008008ull);
static_assert(kRotations[1] == 1 && kRotations[5] == 36 && kRotations[24] == 14);

template <class Ops>
struct Permutation {
  using V = typename Ops::V;

  // Column parities c, and e: rol(c[x+1], 1) when Xor3 is one instruction,
  // else the whole theta term c[x-1] ^ rol(c[x+1], 1), so that each lane then
  // costs one xor instead of two.
  template <size_t... X>
  [[gnu::always_inline]] static void parities(const V* a, V* c, V* e, std::index_sequence<X...>) {
    ((c[X] = Ops::Xor3(Ops::Xor3(a[X], a[X + 5], a[X + 10]), a[X + 15], a[X + 20])), ...);
    if constexpr (Ops::kXor3IsOneOp) {
      ((e[X] = Ops::template Rol<1>(c[(X + 1) % 5])), ...);
    } else {
      ((e[X] = Ops::Xor(c[(X + 4) % 5], Ops::template Rol<1>(c[(X + 1) % 5]))), ...);
    }
  }

  // Lane i after theta: a[i] ^ c[x-1] ^ rol(c[x+1], 1) with x = i mod 5.
  template <size_t I>
  [[gnu::always_inline]] static V theta(const V* a, const V* c, const V* e) {
    if constexpr (Ops::kXor3IsOneOp) return Ops::Xor3(a[I], c[(I % 5 + 4) % 5], e[I % 5]);
    else return Ops::Xor(a[I], e[I % 5]);
  }

  // One output plane y: theta, rho and pi for the five lanes landing in it,
  // then chi across the plane. Keeps only five rotated lanes live at a time.
  template <size_t Y, size_t... X>
  [[gnu::always_inline]] static void plane(const V* a, const V* c, const V* e, V* out,
                                           std::index_sequence<X...>) {
    V b[5];
    ((b[X] = Ops::template Rol<kRotations[kPiSources[X + 5 * Y]]>(theta<kPiSources[X + 5 * Y]>(a, c, e))),
     ...);
    ((out[X + 5 * Y] = Ops::Chi(b[X], b[(X + 1) % 5], b[(X + 2) % 5])), ...);
  }

  template <size_t... Y>
  [[gnu::always_inline]] static void round(V* a, size_t r, std::index_sequence<Y...>) {
    V c[5], e[5], next[25];
    parities(a, c, e, std::make_index_sequence<5>{});
    (plane<Y>(a, c, e, next, std::make_index_sequence<5>{}), ...);
    for (size_t i = 0; i < 5 * sizeof...(Y); ++i) a[i] = next[i];
    a[0] = Ops::Xor(a[0], Ops::Broadcast(kRoundConstants[r]));
  }

  // The full permutation, except that the last round computes only the first
  // plane: lanes 0..3 are all a 256-bit digest reads, and lane 4 and planes
  // 1..4 are left stale.
  [[gnu::always_inline]] static void PermuteForDigest(V* a) {
#pragma GCC unroll 24
    for (size_t r = 0; r + 1 < kRounds; ++r) round(a, r, std::make_index_sequence<5>{});
    round(a, kRounds - 1, std::make_index_sequence<1>{});
  }
};

static inline uint64_t loadLittleEndian64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// DoubleSHA3256 of the header with nonce firstNonce + lane in each lane. Both
// messages fit one 136-byte block: the header fills lanes 0..11 with the domain
// byte at byte 96, the inner digest lanes 0..3 with it at byte 32. Only the
// nonce lane differs between lanes; the rest are loaded once per batch.
template <class Ops>
[[gnu::flatten]] void HashHeaderBatch(const uint8_t* header, uint64_t firstNonce, Hash32* out) {
  using V = typename Ops::V;
  const V zero = Ops::Broadcast(0);
  V s[25];
  for (size_t i = 0; i < 12; ++i) s[i] = Ops::Broadcast(loadLittleEndian64(header + 8 * i));
  s[kNonceLane] = Ops::Nonces(firstNonce);
  s[12] = Ops::Broadcast(kDomainByte);
  for (size_t i = 13; i < 25; ++i) s[i] = zero;
  s[16] = Ops::Broadcast(kFinalPadBit);
  Permutation<Ops>::PermuteForDigest(s);

  for (size_t i = 4; i < 25; ++i) s[i] = zero;
  s[4] = Ops::Broadcast(kDomainByte);
  s[16] = Ops::Broadcast(kFinalPadBit);
  Permutation<Ops>::PermuteForDigest(s);
  Ops::Store(s, out);
}

}  // namespace crvn::crypto::keccak::detail

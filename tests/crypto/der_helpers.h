#pragma once
// Test helpers that take DER signatures apart and put them back together, so a test
// can alter R or S and re-encode them, correctly or deliberately wrongly.

#include <algorithm>
#include <array>
#include <cstdint>

#include "util/bytes.h"

namespace crvn::crypto::testing {

// The secp256k1 group order n, big-endian.
inline constexpr std::array<uint8_t, 32> kOrder = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
    0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48, 0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};

// The INTEGER bodies of a well-formed DER signature.
struct DERParts {
  Bytes r, s;
};

inline DERParts SplitDER(ByteSpan sig) {
  size_t lenR = sig[3];
  size_t lenS = sig[5 + lenR];
  return {Bytes(sig.begin() + 4, sig.begin() + 4 + lenR),
          Bytes(sig.begin() + 6 + lenR, sig.begin() + 6 + lenR + lenS)};
}

// Joins two INTEGER bodies as given, without checking them.
inline Bytes JoinDER(ByteSpan r, ByteSpan s) {
  Bytes out = {0x30, uint8_t(4 + r.size() + s.size()), 0x02, uint8_t(r.size())};
  out.insert(out.end(), r.begin(), r.end());
  out.push_back(0x02);
  out.push_back(uint8_t(s.size()));
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

// The 32-byte big-endian value of an INTEGER body of at most 33 bytes.
inline std::array<uint8_t, 32> ValueOf(ByteSpan body) {
  std::array<uint8_t, 32> v{};
  if (body.size() > 32) body = body.subspan(body.size() - 32);
  std::copy(body.begin(), body.end(), v.end() - body.size());
  return v;
}

// The minimal positive INTEGER body of a 32-byte big-endian value.
inline Bytes MinimalBody(const std::array<uint8_t, 32>& v) {
  auto first = std::find_if(v.begin(), v.end(), [](uint8_t b) { return b != 0; });
  Bytes out;
  if (first == v.end() || (*first & 0x80)) out.push_back(0);
  out.insert(out.end(), first, v.end());
  return out;
}

// n - v for 0 < v < n.
inline std::array<uint8_t, 32> OrderMinus(const std::array<uint8_t, 32>& v) {
  std::array<uint8_t, 32> out{};
  int borrow = 0;
  for (size_t i = 32; i-- > 0;) {
    int d = int(kOrder[i]) - int(v[i]) - borrow;
    borrow = d < 0 ? 1 : 0;
    out[i] = uint8_t(d + (borrow << 8));
  }
  return out;
}

// True when the S of a well-formed DER signature is at most n/2.
inline bool IsLowS(ByteSpan sig) {
  auto s = ValueOf(SplitDER(sig).s);
  auto negated = OrderMinus(s);
  return !std::lexicographical_compare(negated.begin(), negated.end(), s.begin(), s.end());
}

// The same signature with S replaced by n - S.
inline Bytes FlipS(ByteSpan sig) {
  DERParts p = SplitDER(sig);
  return JoinDER(p.r, MinimalBody(OrderMinus(ValueOf(p.s))));
}

}  // namespace crvn::crypto::testing

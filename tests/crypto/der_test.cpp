// Strict DER: every deviation from the one minimal encoding must fail to verify.

#include <gtest/gtest.h>

#include <functional>

#include "crypto/der_helpers.h"
#include "crypto/hash.h"
#include "crypto/keys.h"
#include "util/hex.h"

namespace crvn::crypto {
namespace {

using testing::DERParts;
using testing::JoinDER;
using testing::kOrder;
using testing::SplitDER;

// Members are initialised in declaration order: pub and sig need priv, and parts needs sig, so
// reordering these fields would break the fixture.
class StrictDERTest : public ::testing::Test {
 protected:
  Bytes priv = Bytes(32, 0x5A);
  PublicKey pub = PubKeyFromPrivKey(priv).value();
  Hash32 hash = Hash256(AsBytes("strict"));
  Bytes sig = Sign(priv, hash).value();
  DERParts parts = SplitDER(sig);
};

Bytes withPrefix(uint8_t b, const Bytes& body) {
  Bytes out{b};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The body with its sign-padding 00 dropped, so the top bit shows as a negative sign.
Bytes negated(const Bytes& body) {
  Bytes out = body;
  // A 33-byte body starts with the 00 padding. Dropping it puts the value's own high byte first,
  // and setting that byte's top bit makes it read as negative.
  if (out.size() == 33) out.erase(out.begin());
  out[0] |= 0x80;
  return out;
}

// Each case only shows whether the layout is strict DER. Verify must fail in every case, including
// the strict ones: R = S = 1 is not a signature of this hash, and R or S equal to n is out of
// range.
TEST_F(StrictDERTest, RejectsEveryMalformedEncoding) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    bool strict;  // expected IsStrictDER; Verify must be false in every case
  };
  // Returns a maker that copies sig and shifts one byte by delta when the case runs. The byte at 4
  // + r.size() is the S marker, because the 30, length, 02 and R-length bytes come before R.
  auto edit = [this](size_t pos, int delta) {
    return [this, pos, delta] {
      Bytes b = sig;
      b[pos] = uint8_t(b[pos] + delta);
      return b;
    };
  };
  const Bytes& r = parts.r;
  const Bytes& s = parts.s;
  // n begins with 0xFF, so it needs the 00 padding to stay a positive INTEGER.
  const Bytes orderBody = withPrefix(0x00, Bytes(kOrder.begin(), kOrder.end()));
  // The "too long" case has bodies of 34 and 33 bytes: 2 + (2 + 34) + (2 + 33) = 73 bytes.
  const std::vector<Case> cases = {
      {"SEQUENCE marker", edit(0, 1), false},
      {"total length too big", edit(1, 1), false},
      {"total length too small", edit(1, -1), false},
      {"R marker", edit(2, 1), false},
      {"R length too big", edit(3, 1), false},
      {"R length too small", edit(3, -1), false},
      {"S marker", edit(4 + r.size(), 1), false},
      {"S length too big", edit(5 + r.size(), 1), false},
      {"S length too small", edit(5 + r.size(), -1), false},
      {"trailing byte", [&] { Bytes b = sig; b.push_back(0x01); return b; }, false},
      {"trailing byte inside the sequence",
       [&] { Bytes b = sig; b.push_back(0x01); b[1]++; return b; }, false},
      {"truncated", [&] { return Bytes(sig.begin(), sig.end() - 1); }, false},
      {"negative R", [&] { return JoinDER(negated(r), s); }, false},
      {"negative S", [&] { return JoinDER(r, negated(s)); }, false},
      {"over-padded R", [&] { return JoinDER(withPrefix(0x00, r), s); }, false},
      {"over-padded S", [&] { return JoinDER(r, withPrefix(0x00, s)); }, false},
      {"R zero", [&] { return JoinDER(Bytes{0x00}, s); }, false},
      {"S zero", [&] { return JoinDER(r, Bytes{0x00}); }, false},
      {"R empty", [&] { return JoinDER(Bytes{}, s); }, false},
      {"S empty", [&] { return JoinDER(r, Bytes{}); }, false},
      {"long-form length",
       [&] {
         // 0x81 followed by one length byte is a valid BER long form for a length under 128, but
         // it is not minimal, so strict DER rejects it.
         Bytes b{0x30, 0x81, uint8_t(sig.size() - 2)};
         b.insert(b.end(), sig.begin() + 2, sig.end());
         return b;
       },
       false},
      {"too long (73 bytes)",
       [] { return JoinDER(withPrefix(0x01, Bytes(33, 0x11)), withPrefix(0x01, Bytes(32, 0x11))); }, false},
      {"too short", [] { return Bytes{0x30, 0x05, 0x02, 0x01, 0x01, 0x02, 0x00}; }, false},
      {"empty", [] { return Bytes{}; }, false},
      {"smallest well-formed", [] { return Bytes{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}; }, true},
      {"R equal to the order", [&] { return JoinDER(orderBody, s); }, true},
      {"S equal to the order", [&] { return JoinDER(r, orderBody); }, true},
  };
  // The unaltered signature must verify, so every failure below comes from the edit alone.
  ASSERT_TRUE(Verify(pub, hash, sig));
  for (const auto& c : cases) {
    Bytes bad = c.make();
    EXPECT_EQ(IsStrictDER(bad), c.strict) << c.name << " " << util::HexEncode(bad);
    EXPECT_FALSE(Verify(pub, hash, bad)) << c.name << " " << util::HexEncode(bad);
  }
}

TEST_F(StrictDERTest, EveryTruncationAndByteChangeStaysInBounds) {
  // Run under the address sanitiser: each input is its own exact-size buffer, so a
  // read past the end of any declared length fails the test.
  for (size_t len = 0; len <= sig.size(); ++len) {
    // Every proper prefix, including the empty one, must fail, and only the full length passes.
    Bytes cut(sig.begin(), sig.begin() + len);
    EXPECT_EQ(IsStrictDER(cut), len == sig.size()) << len;
  }
  // Every value of every byte is tried. The results are not checked, because the loop only
  // exercises the parser's bounds.
  for (size_t pos = 0; pos < sig.size(); ++pos) {
    for (int v = 0; v < 256; ++v) {
      Bytes changed = sig;
      changed[pos] = uint8_t(v);
      (void)IsStrictDER(changed);
    }
  }
}

}  // namespace
}  // namespace crvn::crypto

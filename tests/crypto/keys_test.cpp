/*
 * Tests secp256k1 key handling. PubKeyFromPrivKey reduces the key modulo the group order n and
 * returns the 33-byte compressed point. Signing is deterministic and produces low S, and Verify
 * also accepts the high-S form. The tests cover length checks and their order, the key encodings
 * Verify accepts, and separation of keys that share a per-thread cache slot. The DER helpers flip
 * S, and libsecp256k1 is called directly to build the 65-byte key forms.
 */
#include "crypto/keys.h"

#include <gtest/gtest.h>
#include <secp256k1.h>

#include <string>
#include <utility>
#include <vector>

#include "crypto/der_helpers.h"
#include "crypto/hash.h"
#include "util/hex.h"

namespace crvn::crypto {
namespace {

using testing::FlipS;
using testing::IsLowS;

Bytes fromHex(std::string_view text) { return util::HexDecode(text).value(); }

// The compressed generator G: prefix 02 followed by its X coordinate.
const std::string kGenerator = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const std::string kOrderHex = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

// A fixed key and message hash shared by the signing tests.
class SigningTest : public ::testing::Test {
 protected:
  Bytes priv = fromHex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
  PublicKey pub = PubKeyFromPrivKey(priv).value();
  Hash32 hash = SHA3256(AsBytes("pay to the order of"));
  Bytes sig = Sign(priv, hash).value();
};

TEST(PubKeyFromPrivKey, ReadsTheKeyModuloTheGroupOrder) {
  struct Case {
    const char* name;
    std::string key;
    std::string wantPub;  // "" when an error is expected
    std::string wantError;
  };
  const std::string zeroError = "private key is zero modulo the group order";
  const std::string lengthError = "private key must be 32 bytes";
  // n - 1 ends in ...4140 and is -G, with the same X but prefix 03. n + 1 ends in ...4142 and
  // reduces to 1, which is G. The value n reduces to zero. Wrong lengths fail before any
  // reduction.
  const std::vector<Case> cases = {
      {"one", std::string(63, '0') + "1", kGenerator, ""},
      {"two", std::string(63, '0') + "2",
       "02c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5", ""},
      {"n-1 is -G", kOrderHex.substr(0, 63) + "0",
       "0379be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798", ""},
      {"n+1 wraps to one", kOrderHex.substr(0, 63) + "2", kGenerator, ""},
      {"zero", std::string(64, '0'), "", zeroError},
      {"n", kOrderHex, "", zeroError},
      {"empty", "", "", lengthError},
      {"31 bytes", std::string(62, '1'), "", lengthError},
      {"33 bytes", std::string(66, '1'), "", lengthError},
  };
  for (const auto& c : cases) {
    auto got = PubKeyFromPrivKey(fromHex(c.key));
    if (c.wantError.empty()) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Message();
      EXPECT_EQ(util::HexEncode(*got), c.wantPub) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().Message(), c.wantError) << c.name;
    }
  }
}

TEST(PubKeyFromPrivKey, LargestKeyEqualsItsReduction) {
  // 2^256 - 1 minus n, the largest reduced value.
  auto reduced = PubKeyFromPrivKey(fromHex(std::string(30, '0') + "014551231950b75fc4402da1732fc9bebe"));
  auto top = PubKeyFromPrivKey(fromHex(std::string(64, 'f')));
  ASSERT_TRUE(reduced.ok());
  ASSERT_TRUE(top.ok());
  EXPECT_EQ(*top, *reduced);
}

TEST(GenerateKeyPair, GivesAMatchingUsableKeyPair) {
  auto kp = GenerateKeyPair();
  ASSERT_TRUE(kp.ok()) << kp.error().Message();
  EXPECT_EQ(PubKeyFromPrivKey(kp->priv).value(), kp->pub);
  Hash32 hash = Hash256(AsBytes("fresh"));
  auto sig = Sign(kp->priv, hash);
  ASSERT_TRUE(sig.ok());
  EXPECT_TRUE(Verify(kp->pub, hash, *sig));
  // A second call gives a different private key.
  EXPECT_NE(GenerateKeyPair().value().priv, kp->priv);
}

TEST_F(SigningTest, SignatureIsDeterministicAndVerifies) {
  EXPECT_EQ(Sign(priv, hash).value(), sig);
  EXPECT_TRUE(IsStrictDER(sig));
  EXPECT_TRUE(Verify(pub, hash, sig));

  Hash32 other = SHA3256(AsBytes("another message"));
  EXPECT_NE(Sign(priv, other).value(), sig);
  EXPECT_FALSE(Verify(pub, other, sig));
  EXPECT_FALSE(Verify(PubKeyFromPrivKey(fromHex(std::string(63, '0') + "7")).value(), hash, sig));
}

TEST_F(SigningTest, KeyAboveTheOrderSignsAsItsReduction) {
  Bytes one = fromHex(std::string(63, '0') + "1");
  Bytes onePlusN = fromHex(kOrderHex.substr(0, 63) + "2");
  // n + 1 reduces to 1, so both keys yield byte-identical deterministic signatures.
  EXPECT_EQ(Sign(onePlusN, hash).value(), Sign(one, hash).value());
}

// Flipping S to n - S keeps the encoding strict DER, and Verify still accepts it, so Verify does
// not require low S.
TEST_F(SigningTest, SignsLowSAndAcceptsEitherHalf) {
  for (int i = 0; i < 32; ++i) {
    Hash32 h = Hash256(AsBytes(std::to_string(i)));
    Bytes low = Sign(priv, h).value();
    ASSERT_TRUE(IsLowS(low)) << i;
    Bytes high = FlipS(low);
    ASSERT_FALSE(IsLowS(high)) << i;
    EXPECT_TRUE(IsStrictDER(high)) << i;
    EXPECT_TRUE(Verify(pub, h, high)) << i;
  }
}

TEST(Sign, ChecksLengthsInOrder) {
  struct Case {
    size_t keyLen, hashLen;
    std::string want;
  };
  // The key length is checked before the hash length, so {31, 31} reports the key error. A zero
  // key is refused only after both lengths pass.
  const std::vector<Case> cases = {
      {31, 31, "private key must be 32 bytes"},
      {0, 0, "private key must be 32 bytes"},
      {33, 32, "private key must be 32 bytes"},
      {32, 31, "hash must be 32 bytes"},
      {32, 33, "hash must be 32 bytes"},
      {32, 0, "hash must be 32 bytes"},
  };
  for (const auto& c : cases) {
    Bytes key(c.keyLen, 0x11), hash(c.hashLen, 0x22);
    auto got = Sign(key, hash);
    ASSERT_FALSE(got.ok()) << c.keyLen << "/" << c.hashLen;
    EXPECT_EQ(got.error().Message(), c.want) << c.keyLen << "/" << c.hashLen;
  }
  auto zero = Sign(Bytes(32, 0), Bytes(32, 0x22));
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().Message(), "private key is zero modulo the group order");
}

// The uncompressed (04) or hybrid (06/07) 65-byte encoding of a compressed key.
Bytes longForm(const PublicKey& pub, bool hybrid) {
  // The test parses the compressed key and re-serialises it uncompressed: 04, then X, then Y, 65
  // bytes in all.
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  secp256k1_pubkey pk;
  EXPECT_EQ(secp256k1_ec_pubkey_parse(ctx, &pk, pub.data(), pub.size()), 1);
  Bytes out(65);
  size_t len = out.size();
  secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pk, SECP256K1_EC_UNCOMPRESSED);
  secp256k1_context_destroy(ctx);
  // A hybrid key uses 06 for an even Y and 07 for an odd Y, taken from the last byte of Y.
  if (hybrid) out[0] = uint8_t(0x06 | (out[64] & 1));
  return out;
}

TEST_F(SigningTest, VerifyChecksKeyFormAndHashLength) {
  Bytes notOnCurve(pub.begin(), pub.end());
  std::fill(notOnCurve.begin() + 1, notOnCurve.end(), 0xFF);  // X above the field prime
  Bytes badPrefix(pub.begin(), pub.end());
  badPrefix[0] = 0x05;
  struct Case {
    const char* name;
    Bytes pub;
    Bytes hash;
    bool want;
  };
  const Bytes goodHash(hash.begin(), hash.end());
  // Only the 33-byte compressed form and the 65-byte 04 form are accepted. The hash must be
  // exactly 32 bytes.
  const std::vector<Case> cases = {
      {"compressed", Bytes(pub.begin(), pub.end()), goodHash, true},
      {"uncompressed", longForm(pub, false), goodHash, true},
      {"hybrid form", longForm(pub, true), goodHash, false},
      {"bad prefix", badPrefix, goodHash, false},
      {"X not on curve", notOnCurve, goodHash, false},
      {"empty key", {}, goodHash, false},
      {"32-byte key", Bytes(pub.begin() + 1, pub.end()), goodHash, false},
      {"empty hash", Bytes(pub.begin(), pub.end()), {}, false},
      {"31-byte hash", Bytes(pub.begin(), pub.end()), Bytes(hash.begin(), hash.end() - 1), false},
      {"33-byte hash", Bytes(pub.begin(), pub.end()), [&] { Bytes h = goodHash; h.push_back(0); return h; }(),
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Verify(c.pub, c.hash, sig), c.want) << c.name;
  }
}

// Parsed public keys are remembered per thread by their first X byte; two keys
// that share it must never be taken for each other.
TEST(Verify, KeysSharingACacheSlotStayDistinct) {
  std::vector<std::pair<PrivateKey, PublicKey>> bySlot(256);
  std::vector<bool> seen(256);
  PrivateKey a{}, b{};
  bool found = false;
  // With only 256 values for p[1], at most 257 keys are needed to find a shared value, well under
  // the 2000 limit.
  for (uint32_t i = 1; i < 2000 && !found; ++i) {
    PrivateKey k{};
    // The counter fills the last two bytes of the key, big-endian.
    k[30] = static_cast<uint8_t>(i >> 8);
    k[31] = static_cast<uint8_t>(i);
    PublicKey p = *PubKeyFromPrivKey(k);
    if (seen[p[1]]) {
      a = bySlot[p[1]].first;
      b = k;
      found = true;
    }
    seen[p[1]] = true;
    bySlot[p[1]] = {k, p};
  }
  ASSERT_TRUE(found);
  const PublicKey pubA = *PubKeyFromPrivKey(a), pubB = *PubKeyFromPrivKey(b);
  ASSERT_NE(pubA, pubB);
  const Hash32 msg = Hash256(AsBytes("slot"));
  const Bytes sigA = *Sign(a, msg), sigB = *Sign(b, msg);
  // The second round repeats every check after both keys have been parsed once, so a slot that
  // returned the wrong key would show up there.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(Verify(pubA, msg, sigA));
    EXPECT_FALSE(Verify(pubB, msg, sigA));
    EXPECT_TRUE(Verify(pubB, msg, sigB));
    EXPECT_FALSE(Verify(pubA, msg, sigB));
  }
}

}  // namespace
}  // namespace crvn::crypto

#include "crypto/keys.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <secp256k1.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace crvn::crypto {

namespace {

using util::Error;

const Error errKeyLength = Error::New("private key must be 32 bytes");
const Error errHashLength = Error::New("hash must be 32 bytes");
const Error errZeroKey = Error::New("private key is zero modulo the group order");

// The secp256k1 group order n, big-endian.
constexpr PrivateKey kOrder = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
    0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48, 0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};

// Largest DER signature: two 33-byte integers plus six header bytes.
constexpr size_t kMaxDERSize = 72;
constexpr size_t kMinDERSize = 8;

// The process's one context, created on first use. Randomising it only blinds the
// signing arithmetic against side channels; when the random source fails the
// context still computes correct results, so it is used unrandomised.
secp256k1_context* makeContext() {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  if (ctx == nullptr) std::abort();
  unsigned char seed[32];
  if (RAND_bytes(seed, sizeof seed) == 1 && secp256k1_context_randomize(ctx, seed) != 1) {
    std::abort();  // only the library's static context refuses randomisation
  }
  OPENSSL_cleanse(seed, sizeof seed);
  return ctx;
}

const secp256k1_context* context() {
  static secp256k1_context* const ctx = makeContext();
  return ctx;
}

// The text of the oldest queued OpenSSL error, or a fixed text when none is queued.
Error openSSLError() {
  unsigned long code = ERR_get_error();
  if (code == 0) return Error::New("random source failed");
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return Error::New(buf);
}

// A private key that wipes itself when it goes out of scope.
struct ScratchKey {
  PrivateKey bytes{};
  ~ScratchKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Reads 32 big-endian bytes modulo n into out. Since 2^256 < 2n one subtraction is
// enough. Returns errZeroKey when the result is zero.
Error reduceModOrder(ByteSpan in, PrivateKey& out) {
  std::copy(in.begin(), in.end(), out.begin());
  if (!std::lexicographical_compare(out.begin(), out.end(), kOrder.begin(), kOrder.end())) {
    int borrow = 0;
    for (size_t i = out.size(); i-- > 0;) {
      int d = int(out[i]) - int(kOrder[i]) - borrow;
      borrow = d < 0 ? 1 : 0;
      out[i] = uint8_t(d + (borrow << 8));
    }
  }
  bool zero = std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; });
  if (zero) return errZeroKey;
  return Error();
}

// The compressed public key of a valid secret scalar.
PublicKey derivePublic(const PrivateKey& priv) {
  secp256k1_pubkey pk;
  if (secp256k1_ec_pubkey_create(context(), &pk, priv.data()) != 1) std::abort();
  PublicKey out;
  size_t len = out.size();
  secp256k1_ec_pubkey_serialize(context(), out.data(), &len, &pk, SECP256K1_EC_COMPRESSED);
  return out;
}

// True when the bytes are an INTEGER body that is positive and minimally encoded.
bool isStrictPositiveInteger(const uint8_t* p, size_t len) {
  if (len == 0) return false;
  if (p[0] & 0x80) return false;  // negative
  if (p[0] == 0 && (len == 1 || !(p[1] & 0x80))) return false;  // zero or over-padded
  return true;
}

// SEC 1 defines the 33-byte compressed (02/03) and 65-byte uncompressed (04) forms
// only; the library also accepts the 65-byte hybrid forms (06/07), which we do not.
bool isSEC1Form(ByteSpan pub) {
  if (pub.size() == 33) return pub[0] == 0x02 || pub[0] == 0x03;
  if (pub.size() == 65) return pub[0] == 0x04;
  return false;
}

// Decompressing a public key costs a square root, about a tenth of a verification.
// Keys repeat across inputs (one owner spending many outputs), so each thread keeps
// the last few parsed compressed keys, direct-mapped by their first X bytes.
class PubKeyCache {
 public:
  bool Parse(const secp256k1_context* ctx, ByteSpan pub, secp256k1_pubkey& out) {
    if (pub.size() != 33) return secp256k1_ec_pubkey_parse(ctx, &out, pub.data(), pub.size()) == 1;
    Entry& e = entries_[pub[1] % kEntries];
    if (e.valid && std::equal(pub.begin(), pub.end(), e.key.begin())) {
      out = e.parsed;
      return true;
    }
    if (secp256k1_ec_pubkey_parse(ctx, &out, pub.data(), pub.size()) != 1) return false;
    std::copy(pub.begin(), pub.end(), e.key.begin());
    e.parsed = out;
    e.valid = true;
    return true;
  }

 private:
  static constexpr size_t kEntries = 64;
  struct Entry {
    bool valid = false;
    std::array<uint8_t, 33> key;
    secp256k1_pubkey parsed;
  };
  std::array<Entry, kEntries> entries_{};
};

}  // namespace

util::Result<KeyPair> GenerateKeyPair() {
  ScratchKey key;
  do {
    if (RAND_bytes(key.bytes.data(), int(key.bytes.size())) != 1) {
      return util::Wrap(openSSLError(), "generate private key");
    }
  } while (secp256k1_ec_seckey_verify(context(), key.bytes.data()) != 1);
  return KeyPair{key.bytes, derivePublic(key.bytes)};
}

util::Result<PublicKey> PubKeyFromPrivKey(ByteSpan privKey) {
  if (privKey.size() != 32) return errKeyLength;
  ScratchKey key;
  if (Error err = reduceModOrder(privKey, key.bytes)) return err;
  return derivePublic(key.bytes);
}

util::Result<Bytes> Sign(ByteSpan privKey, ByteSpan hash) {
  if (privKey.size() != 32) return errKeyLength;
  if (hash.size() != 32) return errHashLength;
  ScratchKey key;
  if (Error err = reduceModOrder(privKey, key.bytes)) return err;
  // The default nonce function is RFC 6979 with HMAC-SHA-256, retried on a zero R or
  // S; the library always emits the low-S form.
  secp256k1_ecdsa_signature sig;
  if (secp256k1_ecdsa_sign(context(), &sig, hash.data(), key.bytes.data(), nullptr, nullptr) != 1) {
    return errZeroKey;  // only an out-of-range key is refused, and reduction excludes it
  }
  Bytes der(kMaxDERSize);
  size_t len = der.size();
  secp256k1_ecdsa_signature_serialize_der(context(), der.data(), &len, &sig);
  der.resize(len);
  return der;
}

bool IsStrictDER(ByteSpan sig) {
  const size_t size = sig.size();
  if (size < kMinDERSize || size > kMaxDERSize) return false;
  // Every length below is under 0x80 because the whole is at most 72 bytes, so a
  // long-form length byte (0x81...) can never match the exact sizes checked here.
  if (sig[0] != 0x30 || sig[1] != size - 2) return false;
  if (sig[2] != 0x02) return false;
  const size_t lenR = sig[3];
  if (6 + lenR >= size) return false;  // room for R, S's marker and length, one S byte
  if (sig[4 + lenR] != 0x02) return false;
  const size_t lenS = sig[5 + lenR];
  if (6 + lenR + lenS != size) return false;
  return isStrictPositiveInteger(&sig[4], lenR) && isStrictPositiveInteger(&sig[6 + lenR], lenS);
}

bool Verify(ByteSpan pubKey, ByteSpan hash, ByteSpan sig) {
  if (hash.size() != 32) return false;
  const secp256k1_context* ctx = context();
  thread_local PubKeyCache pubKeys;
  secp256k1_pubkey pk;
  if (!isSEC1Form(pubKey) || !pubKeys.Parse(ctx, pubKey, pk)) return false;
  secp256k1_ecdsa_signature parsed;
  if (!IsStrictDER(sig) || secp256k1_ecdsa_signature_parse_der(ctx, &parsed, sig.data(), sig.size()) != 1) {
    return false;
  }
  // The chain accepts either half of S; the library verifies only the low one.
  secp256k1_ecdsa_signature_normalize(ctx, &parsed, &parsed);
  return secp256k1_ecdsa_verify(ctx, &parsed, hash.data(), &pk) == 1;
}

}  // namespace crvn::crypto

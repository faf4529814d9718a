// The node's digest and signature wrappers beside the raw library calls they wrap.
// Each Raw* benchmark is what a plain caller of the library would write.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <secp256k1.h>

#include <cstdlib>

#include "crypto/hash.h"
#include "crypto/keys.h"

namespace {

using namespace crvn;

Bytes filled(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 31 + 7);
  return b;
}

// One-shot EVP_Digest with the implicitly fetched legacy EVP_MD getter.
void rawDigest(const EVP_MD* md, const uint8_t* data, size_t len, uint8_t* out) {
  if (EVP_Digest(data, len, out, nullptr, md, nullptr) != 1) std::abort();
}

void DoubleSHA3256_96(benchmark::State& state) {
  Bytes data = filled(96);
  for (auto _ : state) benchmark::DoNotOptimize(crypto::DoubleSHA3256(data));
}
BENCHMARK(DoubleSHA3256_96);

void RawEVP_SHA3x2_96(benchmark::State& state) {
  Bytes data = filled(96);
  uint8_t first[32], out[32];
  for (auto _ : state) {
    rawDigest(EVP_sha3_256(), data.data(), data.size(), first);
    rawDigest(EVP_sha3_256(), first, sizeof first, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(RawEVP_SHA3x2_96);

void Hash256_250(benchmark::State& state) {
  Bytes data = filled(250);
  for (auto _ : state) benchmark::DoNotOptimize(crypto::Hash256(data));
}
BENCHMARK(Hash256_250);

void RawEVP_SHA256x2_250(benchmark::State& state) {
  Bytes data = filled(250);
  uint8_t first[32], out[32];
  for (auto _ : state) {
    rawDigest(EVP_sha256(), data.data(), data.size(), first);
    rawDigest(EVP_sha256(), first, sizeof first, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(RawEVP_SHA256x2_250);

void Hash160_33(benchmark::State& state) {
  Bytes data = filled(33);
  for (auto _ : state) benchmark::DoNotOptimize(crypto::Hash160(data));
}
BENCHMARK(Hash160_33);

void RawEVP_SHA256_RIPEMD160_33(benchmark::State& state) {
  Bytes data = filled(33);
  uint8_t first[32], out[20];
  for (auto _ : state) {
    rawDigest(EVP_sha256(), data.data(), data.size(), first);
    rawDigest(EVP_ripemd160(), first, sizeof first, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(RawEVP_SHA256_RIPEMD160_33);

// A randomised context of the benchmark's own, a key, its public key and a signature.
struct SigFixture {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  Bytes priv = Bytes(32, 0x5A);
  Hash32 hash = crypto::Hash256(AsBytes("benchmark"));
  crypto::PublicKey pubBytes = crypto::PubKeyFromPrivKey(priv).value();
  Bytes der = crypto::Sign(priv, hash).value();
  secp256k1_pubkey pub;
  secp256k1_ecdsa_signature sig;

  SigFixture() {
    unsigned char seed[32];
    if (RAND_bytes(seed, sizeof seed) != 1 || secp256k1_context_randomize(ctx, seed) != 1 ||
        secp256k1_ec_pubkey_parse(ctx, &pub, pubBytes.data(), pubBytes.size()) != 1 ||
        secp256k1_ecdsa_signature_parse_der(ctx, &sig, der.data(), der.size()) != 1) {
      std::abort();
    }
  }
};

const SigFixture& fixture() {
  static const SigFixture f;
  return f;
}

// Sign: checks lengths, reduces the key, signs with RFC 6979, serialises DER.
void Sign(benchmark::State& state) {
  const SigFixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(crypto::Sign(f.priv, f.hash));
}
BENCHMARK(Sign);

// Raw: secp256k1_ecdsa_sign into a signature structure; no DER, no key checks.
void RawSecpSign(benchmark::State& state) {
  const SigFixture& f = fixture();
  secp256k1_ecdsa_signature sig;
  for (auto _ : state) {
    if (secp256k1_ecdsa_sign(f.ctx, &sig, f.hash.data(), f.priv.data(), nullptr, nullptr) != 1) std::abort();
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(RawSecpSign);

// Verify: parses the 33-byte key and the DER bytes, checks strict DER, normalises S,
// verifies.
void Verify(benchmark::State& state) {
  const SigFixture& f = fixture();
  for (auto _ : state) {
    bool ok = crypto::Verify(f.pubBytes, f.hash, f.der);
    if (!ok) std::abort();
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(Verify);

// Raw: secp256k1_ecdsa_verify on an already parsed key and signature.
void RawSecpVerify(benchmark::State& state) {
  const SigFixture& f = fixture();
  for (auto _ : state) {
    int ok = secp256k1_ecdsa_verify(f.ctx, &f.sig, f.hash.data(), &f.pub);
    if (ok != 1) std::abort();
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(RawSecpVerify);

// Raw with parsing: secp256k1_ec_pubkey_parse and secp256k1_ecdsa_signature_parse_der
// of the same bytes, then secp256k1_ecdsa_verify; the same inputs Verify receives.
void RawSecpParseVerify(benchmark::State& state) {
  const SigFixture& f = fixture();
  for (auto _ : state) {
    secp256k1_pubkey pub;
    secp256k1_ecdsa_signature sig;
    int ok = secp256k1_ec_pubkey_parse(f.ctx, &pub, f.pubBytes.data(), f.pubBytes.size()) &
             secp256k1_ecdsa_signature_parse_der(f.ctx, &sig, f.der.data(), f.der.size()) &
             secp256k1_ecdsa_verify(f.ctx, &sig, f.hash.data(), &pub);
    if (ok != 1) std::abort();
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(RawSecpParseVerify);

}  // namespace

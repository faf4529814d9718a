#include "crypto/hash.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

namespace crvn::crypto {

namespace {

// Digests are fetched from the provider once per process; fetching per call is the
// dominant cost of a short hash in OpenSSL 3.
struct Digests {
  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  EVP_MD* sha3 = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
  EVP_MD* ripemd = EVP_MD_fetch(nullptr, "RIPEMD-160", nullptr);
  Digests() {
    if (ripemd == nullptr) {
      // OpenSSL 3.0 keeps RIPEMD-160 in the legacy provider before 3.0.7.
      ripemd = const_cast<EVP_MD*>(EVP_ripemd160());
    }
    if (sha256 == nullptr || sha3 == nullptr || ripemd == nullptr) std::abort();
  }
};

const Digests& digests() {
  static const Digests d;
  return d;
}

struct CtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// One reusable context per thread avoids an allocation per hash.
EVP_MD_CTX* threadCtx() {
  thread_local std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  return ctx.get();
}

void digest(const EVP_MD* md, const uint8_t* data, size_t len, uint8_t* out) {
  EVP_MD_CTX* ctx = threadCtx();
  if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1 || EVP_DigestUpdate(ctx, data, len) != 1 ||
      EVP_DigestFinal_ex(ctx, out, nullptr) != 1) {
    std::abort();  // only an out-of-memory provider fails here; no caller can recover
  }
}

}  // namespace

Hash32 SHA3256(ByteSpan data) {
  Hash32 out;
  digest(digests().sha3, data.data(), data.size(), out.data());
  return out;
}

Hash32 DoubleSHA3256(ByteSpan data) {
  Hash32 first;
  digest(digests().sha3, data.data(), data.size(), first.data());
  Hash32 out;
  digest(digests().sha3, first.data(), first.size(), out.data());
  return out;
}

Hash32 Hash256(ByteSpan data) {
  Hash32 first;
  digest(digests().sha256, data.data(), data.size(), first.data());
  Hash32 out;
  digest(digests().sha256, first.data(), first.size(), out.data());
  return out;
}

Hash20 Hash160(ByteSpan data) {
  Hash32 sha;
  digest(digests().sha256, data.data(), data.size(), sha.data());
  Hash20 out;
  digest(digests().ripemd, sha.data(), sha.size(), out.data());
  return out;
}

}  // namespace crvn::crypto

#pragma once
// secp256k1 keys and ECDSA signatures: 32-byte private keys, 33-byte compressed
// public keys, DER signatures of at most 72 bytes.

#include "util/bytes.h"
#include "util/result.h"

namespace crvn::crypto {

using PrivateKey = std::array<uint8_t, 32>;
using PublicKey = std::array<uint8_t, 33>;

struct KeyPair {
  PrivateKey priv;
  PublicKey pub;
};

// A fresh key pair from the secure random source; fails with
// "generate private key: %w" when the source fails.
util::Result<KeyPair> GenerateKeyPair();

// The compressed public key of a 32-byte big-endian private key, read modulo the
// group order. Fails with "private key must be 32 bytes" on another length, and
// with "private key is zero modulo the group order" for 0 or n.
util::Result<PublicKey> PubKeyFromPrivKey(ByteSpan privKey);

// A deterministic (RFC 6979) low-S DER signature of a 32-byte hash. Fails with
// "private key must be 32 bytes" (checked first), "hash must be 32 bytes", or the
// zero-key error of PubKeyFromPrivKey.
util::Result<Bytes> Sign(ByteSpan privKey, ByteSpan hash);

// True when sig is a strict-DER signature (8 to 72 bytes) of the 32-byte hash by the
// SEC 1 public key (33-byte compressed or 65-byte uncompressed; the hybrid 06/07
// forms are refused); S may be in either half. False on any malformed input.
bool Verify(ByteSpan pubKey, ByteSpan hash, ByteSpan sig);

// True when sig is strict DER: a SEQUENCE of two positive, minimally encoded
// INTEGERs with exact lengths, 8 to 72 bytes in all.
bool IsStrictDER(ByteSpan sig);

}  // namespace crvn::crypto

#pragma once
// The node's digests. Each takes any byte string and never fails.

#include "util/bytes.h"

namespace crvn::crypto {

// SHA3-256 as fixed by FIPS 202 (domain byte 0x06, not the older Keccak padding).
Hash32 SHA3256(ByteSpan data);

// SHA3256 of the 32-byte SHA3256 of data: block hashes, proof of work, merkle nodes.
Hash32 DoubleSHA3256(ByteSpan data);

// SHA-256 of the 32-byte SHA-256 of data: transaction ids, signature hashes, checksums.
Hash32 Hash256(ByteSpan data);

// RIPEMD-160 of the 32-byte SHA-256 of data: the public-key hash of addresses.
Hash20 Hash160(ByteSpan data);

}  // namespace crvn::crypto

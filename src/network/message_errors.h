#pragma once
// The fixed failures of frame and payload decoding. Callers test for them by
// identity: util::Is(err, errInvMsgTruncated). Failures that carry numbers (a
// wrong magic, an oversized length) are built on the spot and have no sentinel.

#include "util/error.h"

namespace crvn::network {

// The payload's digest does not start with the checksum of its frame header.
extern const util::Error errChecksumMismatch;

// A "version" payload shorter than its 20-byte fixed part.
extern const util::Error errVersionMsgTooShort;

// A "version" payload that ends before its 8-byte nonce.
extern const util::Error errVersionMsgTruncatedAtNonce;

// A "version" payload that ends before its 4-byte start height.
extern const util::Error errVersionMsgTruncatedAtStartHeight;

// A var-string whose declared length is more than the bytes after its prefix.
extern const util::Error errVarStringTooLong;

// A "ping" payload shorter than its 8-byte nonce.
extern const util::Error errPingMsgTooShort;

// An "inv" or "getdata" count larger than its 36-byte items left can hold.
extern const util::Error errInvMsgTruncated;

// A "getblocks" locator count larger than its 32-byte hashes left can hold.
extern const util::Error errGetBlocksMsgTruncated;

// A "getblocks" payload with fewer than 32 bytes left for the stop hash.
extern const util::Error errGetBlocksMsgMissingStopHash;

// A "headers" count or header that the bytes left cannot hold.
extern const util::Error errHeadersMsgTruncated;

}  // namespace crvn::network

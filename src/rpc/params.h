#pragma once
// Readers for positional parameters. JSON numbers count as doubles.
#include <cstdint>

#include "rpc/json_value.h"
#include "util/bytes.h"
#include "util/result.h"

namespace crvn::rpc {

// A number truncated toward zero (negative values above -2^63 wrap to their
// two's-complement form, everything else out of range gives 2^63); a string's
// leading decimal digits after blanks. Fails with "unexpected EOF" (empty
// string), "expected integer" (no digits), "parsing %q: value out of range"
// (2^64 or more) or "cannot convert %T to uint64" (other kinds).
util::Result<uint64_t> toUint64(const JSONValue& v);

// toUint64's value reinterpreted as signed; the same errors.
util::Result<int64_t> toInt(const JSONValue& v);

// A boolean's value, or a number's being non-zero; fails with "cannot convert
// %T to bool" for every other kind, strings included.
util::Result<bool> toBool(const JSONValue& v);

// 64 hex digits (either case) as a 32-byte hash in the order given. Fails with
// "expected string, got %T", "invalid hex: %w" or "expected 32-byte hash, got
// %d bytes".
util::Result<Hash32> parseHash(const JSONValue& v);

}  // namespace crvn::rpc

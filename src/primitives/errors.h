#pragma once
// The two decoding failures of block and transaction encodings. Callers test for
// them by identity: util::Is(err, errTooShort).

#include "util/error.h"

namespace crvn::primitives {

// Bytes ran out before a record was complete.
extern const util::Error errTooShort;

// A variable-length integer was missing or cut short.
extern const util::Error errInvalidVarInt;

}  // namespace crvn::primitives

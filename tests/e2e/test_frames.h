#pragma once
// Frames a raw client sends to a node under test.

#include <cstdint>

#include "primitives/transaction.h"
#include "util/bytes.h"

namespace crvn::e2e {

// A transaction the pool takes on form alone: not a coinbase, one input spending
// an output no chain holds (tag makes each one distinct), one positive output.
primitives::Transaction FormValidTx(uint8_t tag);

// A whole testnet frame carrying command and payload.
Bytes TestnetFrame(std::string_view command, ByteSpan payload);

}  // namespace crvn::e2e

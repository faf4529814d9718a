#pragma once
// The proof-of-work hash and the nonce search.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "primitives/block.h"

namespace crvn::consensus {

// The proof-of-work hash: DoubleSHA3256 of the 96 header bytes (the block hash).
Hash32 CRVNHash(const primitives::BlockHeader& header);

// Called during a search with the next nonce to try (so with the number of nonces
// tried so far), at most once per progress interval.
using MineProgress = std::function<void(uint64_t nonce)>;

// Searches nonces from 0 upwards until the header's hash meets its own bits.
// Returns true with header.Nonce holding the winning nonce; false when the stop
// token fires (polled before every batch of at most 8 hashes) or all 2^64 nonces
// were tried. Only header.Nonce is changed. progress, when given, is called
// about every progressEvery (the clock is read once per 4096 nonces).
bool MineBlock(std::stop_token cancel, primitives::BlockHeader& header,
               const MineProgress& progress = nullptr,
               std::chrono::milliseconds progressEvery = std::chrono::seconds(1));

}  // namespace crvn::consensus

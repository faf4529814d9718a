#pragma once
// What this node knows about catching up from one peer. Only the server's message
// task reads or writes it, so it needs no lock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_set>

#include "util/bytes.h"

namespace crvn::network {

struct SyncState {
  using Clock = std::chrono::steady_clock;

  std::deque<Hash32> toFetch;                        // announced blocks not yet requested
  std::unordered_set<Hash32, Hash32Hasher> inFlight;  // requested, not yet arrived
  uint64_t peerHeight = 0;                           // the highest height we know the peer has
  std::optional<Hash32> moreAfter;                   // last block of a full announcement
  std::optional<Clock::time_point> getBlocksSentAt;  // an unanswered "getblocks"
  bool syncing = false;                              // catching up from this peer

  // Progress reporting while catching up.
  Clock::time_point progressSince = Clock::now();
  uint64_t blocksSinceReport = 0;
};

}  // namespace crvn::network

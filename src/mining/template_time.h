#pragma once
// The timestamp of a new block and the wait that keeps it within the future limit.

#include <cstdint>
#include <functional>
#include <stop_token>

namespace crvn::mining {

// The clock a template reads: whole seconds since the Unix epoch, and a pause of
// one second that returns false when stop was requested.
struct TemplateClock {
  std::function<int64_t()> Now;
  std::function<bool(std::stop_token)> SleepSecond;
};

// The system clock with a one-second pause that a stop request ends early.
const TemplateClock& SystemTemplateClock();

// now, or tipTimestamp + 1 when the tip's timestamp is not before now. Never fails.
int64_t templateTimestamp(int64_t tipTimestamp, int64_t now);

// Sleeps a second at a time while timestamp lies more than two hours ahead of the
// clock. Returns true once it does not, false as soon as stop is requested.
bool waitForFutureLimit(int64_t timestamp, const TemplateClock& clock, std::stop_token stop);

}  // namespace crvn::mining

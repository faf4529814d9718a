/*
 * Chooses a new block's timestamp from the tip's and the clock's, and waits one clock pause at a
 * time while it lies beyond the future limit. The clock is passed in.
 */
#include "mining/template_time.h"

#include <chrono>
#include <ctime>

#include "chain/validation.h"
#include "mining/stop_wait.h"

namespace crvn::mining {

const TemplateClock& SystemTemplateClock() {
  static const TemplateClock clock{
      [] { return static_cast<int64_t>(std::time(nullptr)); },
      [](std::stop_token stop) { return SleepUnlessStopped(stop, std::chrono::seconds(1)); }};
  return clock;
}

int64_t templateTimestamp(int64_t tipTimestamp, int64_t now) {
  // Tip 1000 and now 999 give 1001; tip 1000 and now 1005 give 1005.
  return tipTimestamp >= now ? tipTimestamp + 1 : now;
}

bool waitForFutureLimit(int64_t timestamp, const TemplateClock& clock, std::stop_token stop) {
  while (timestamp > clock.Now() + chain::kMaxFutureBlockSeconds) {
    if (stop.stop_requested() || !clock.SleepSecond(stop)) return false;
  }
  return true;
}

}  // namespace crvn::mining

#include "mining/stop_wait.h"

#include <condition_variable>
#include <mutex>

namespace crvn::mining {

bool SleepUntilUnlessStopped(std::stop_token stop, std::chrono::steady_clock::time_point until) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // Nothing notifies cv but the stop request, so the predicate is the token alone.
  cv.wait_until(lock, stop, until, [] { return false; });
  return !stop.stop_requested();
}

bool SleepUnlessStopped(std::stop_token stop, std::chrono::steady_clock::duration d) {
  return SleepUntilUnlessStopped(stop, std::chrono::steady_clock::now() + d);
}

}  // namespace crvn::mining

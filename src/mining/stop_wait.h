#pragma once
// Waiting that a stop request cuts short.

#include <chrono>
#include <stop_token>

namespace crvn::mining {

// Sleeps for d, or less when stop is requested first. Returns true when the full
// time passed, false when stop was (or already is) requested.
bool SleepUnlessStopped(std::stop_token stop, std::chrono::steady_clock::duration d);

// Sleeps until the time point, or less when stop is requested first; the same
// result as SleepUnlessStopped.
bool SleepUntilUnlessStopped(std::stop_token stop, std::chrono::steady_clock::time_point until);

}  // namespace crvn::mining

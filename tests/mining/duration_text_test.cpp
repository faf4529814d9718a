/*
 * Checks DurationText on chrono durations: units above the largest nonzero one are left out,
 * fractions of the smallest unit show as decimals, zero prints as 0s and a negative duration gets
 * a leading minus.
 */
#include <gtest/gtest.h>

#include "mining/duration_text.h"

namespace crvn::mining {
namespace {

TEST(DurationText, LeavesOutLeadingZeroUnits) {
  using namespace std::chrono;
  const struct {
    nanoseconds d;
    const char* want;
  } cases[] = {
      {seconds(30), "30s"},      {minutes(1), "1m0s"},         {hours(1), "1h0m0s"},
      {milliseconds(1500), "1.5s"}, {milliseconds(500), "500ms"}, {seconds(90), "1m30s"},
      {nanoseconds(0), "0s"},    {microseconds(1500), "1.5ms"}, {hours(26) + milliseconds(1), "26h0m0.001s"},
      {seconds(-2), "-2s"},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.d), c.want);
}

}  // namespace
}  // namespace crvn::mining

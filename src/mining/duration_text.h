#pragma once
// Durations as short text: 30s, 1m0s, 1h0m0s, 1.5s, 500ms.

#include <chrono>
#include <string>

namespace crvn::mining {

// Hours, minutes and seconds with leading zero units left out and the seconds'
// fraction without trailing zeros ("1h0m0s", "1m30s", "1.5s"); below one second
// in ms, us or ns ("500ms", "1.5ms"); "0s" for zero; negative values get a '-'.
std::string DurationText(std::chrono::nanoseconds d);

}  // namespace crvn::mining

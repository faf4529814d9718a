/*
 * Formats a signed nanosecond count as short text, choosing the unit by size: ns, us or ms below
 * one second, otherwise hours, minutes and seconds with leading zero units dropped. A helper joins
 * a whole part to its zero-padded fraction and cuts the fraction's trailing zeros.
 */
#include "mining/duration_text.h"

#include <fmt/format.h>

#include <cstdint>

namespace crvn::mining {

namespace {

// whole, then "." and the fraction's digits (width digits, trailing zeros cut).
std::string withFraction(uint64_t whole, uint64_t fraction, int width) {
  std::string text = std::to_string(whole);
  if (fraction == 0) return text;
  // Padding keeps the fraction's place value before the zeros are cut: withFraction(1, 500, 3)
  // gives "1.5", while withFraction(1, 5, 3) gives "1.005".
  std::string digits = fmt::format("{:0{}}", fraction, width);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return text + "." + digits;
}

}  // namespace

std::string DurationText(std::chrono::nanoseconds d) {
  const bool negative = d.count() < 0;
  // The magnitude as unsigned, so that the most negative value is no problem.
  const uint64_t ns = negative ? 0 - static_cast<uint64_t>(d.count()) : static_cast<uint64_t>(d.count());
  const std::string sign = negative ? "-" : "";
  if (ns == 0) return "0s";
  if (ns < 1'000) return sign + std::to_string(ns) + "ns";
  if (ns < 1'000'000) return sign + withFraction(ns / 1'000, ns % 1'000, 3) + "us";
  if (ns < 1'000'000'000) return sign + withFraction(ns / 1'000'000, ns % 1'000'000, 6) + "ms";
  const uint64_t totalSeconds = ns / 1'000'000'000;
  // For 90.25 seconds, totalSeconds is 90, the seconds part is "30.25s" and minutes is 1, so the
  // result is "1m30.25s".
  const std::string seconds = withFraction(totalSeconds % 60, ns % 1'000'000'000, 9) + "s";
  const uint64_t minutes = totalSeconds / 60;
  if (minutes == 0) return sign + seconds;
  if (minutes < 60) return sign + std::to_string(minutes) + "m" + seconds;
  return sign + std::to_string(minutes / 60) + "h" + std::to_string(minutes % 60) + "m" + seconds;
}

}  // namespace crvn::mining

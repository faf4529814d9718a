#pragma once
// The process-wide logger: every line goes to standard error, prefixed with the
// local date and time as "YYYY/MM/DD HH:MM:SS " . No levels, no filtering.

#include <fmt/format.h>

#include <ctime>
#include <iterator>
#include <string>
#include <string_view>

namespace crvn::util {

// Writes one line (a newline is added) with the time prefix; thread-safe, and lines
// from different threads never interleave.
void LogLine(std::string_view message);

// Formats with {fmt} and writes one line.
template <typename... Args>
void Log(fmt::format_string<Args...> format, Args&&... args) {
  fmt::memory_buffer message;
  fmt::format_to(std::back_inserter(message), format, std::forward<Args>(args)...);
  LogLine(std::string_view(message.data(), message.size()));
}

// Writes the line, flushes standard output and error, and ends the process at once
// with status 1. No destructors or registered shutdown steps run.
[[noreturn]] void FatalLine(std::string_view message);

template <typename... Args>
[[noreturn]] void Fatal(fmt::format_string<Args...> format, Args&&... args) {
  FatalLine(fmt::format(format, std::forward<Args>(args)...));
}

// The time prefix for a given moment, without the trailing blank ("2026/04/18 00:41:29").
std::string FormatLogTime(std::time_t when);

}  // namespace crvn::util

#include "util/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace crvn::util {

namespace {

std::mutex logMutex;

// The time prefix of the second the last line was written in: a busy node writes
// many lines a second, and the local time conversion is the costliest part of one.
struct PrefixCache {
  std::time_t second = -1;
  char text[32] = {};  // "YYYY/MM/DD HH:MM:SS"
};
PrefixCache prefixCache;  // guarded by logMutex

void formatLogTime(std::time_t when, char (&out)[32]) {
  std::tm local{};
  localtime_r(&when, &local);
  if (std::strftime(out, sizeof out, "%Y/%m/%d %H:%M:%S", &local) == 0) out[0] = '\0';
}

}  // namespace

std::string FormatLogTime(std::time_t when) {
  char buf[32];
  formatLogTime(when, buf);
  return buf;
}

void LogLine(std::string_view message) {
  const bool needsNewline = message.empty() || message.back() != '\n';
  const std::time_t now = std::time(nullptr);
  std::lock_guard lock(logMutex);
  if (now != prefixCache.second) {
    formatLogTime(now, prefixCache.text);
    prefixCache.second = now;
  }
  // One write per line, so lines from other processes sharing the stream stay whole.
  fmt::memory_buffer line;
  line.append(std::string_view(prefixCache.text));
  line.push_back(' ');
  line.append(message);
  if (needsNewline) line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void FatalLine(std::string_view message) {
  LogLine(message);
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace crvn::util

#include "util/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace crvn::util {

namespace {
std::mutex logMutex;
}

std::string FormatLogTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
  return buf;
}

void LogLine(std::string_view message) {
  std::string line = FormatLogTime(std::time(nullptr));
  line.reserve(line.size() + message.size() + 2);
  line.append(" ").append(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::lock_guard lock(logMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void FatalLine(std::string_view message) {
  LogLine(message);
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace crvn::util

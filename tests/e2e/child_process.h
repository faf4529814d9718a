#pragma once
// One child process started from a program path, with its standard output and
// error captured in files, watched by polling those files. The destructor kills
// the process if it is still running, so a failed test leaves nothing behind.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crvn::e2e {

class ChildProcess {
 public:
  // Starts program with args; output goes to "<logDir>/<tag>.out" and ".err".
  // Started() is false when the process could not be created.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::filesystem::path& logDir, const std::string& tag);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  std::string Out() const;
  std::string Err() const;
  void Signal(int sig) const;

  // True while the process has not exited.
  bool Running();

  // The exit status, or nullopt when the process has not exited within timeout
  // or was ended by a signal.
  std::optional<int> WaitExit(std::chrono::seconds timeout);

  // Polls standard error until text occurs at least count times; false when the
  // process exits or the timeout passes first.
  bool WaitForErr(std::string_view text, std::chrono::seconds timeout, size_t count = 1);

  // How often text occurs in standard error so far.
  size_t CountErr(std::string_view text) const;

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Every occurrence of prefix in text, each followed by the rest of its line.
std::vector<std::string> LinesAfter(const std::string& text, std::string_view prefix);

}  // namespace crvn::e2e

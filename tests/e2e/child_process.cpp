/*
 * Runs one program as a child process with standard output and error redirected into log files,
 * then tracks it by polling. Running() alone reaps the child and caches the wait status in
 * status_. Signal, the destructor and WaitExit check status_ so the pid is never used after
 * reaping. WaitExit and WaitForErr call Running() in a sleep loop, rereading the logs each time.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace crvn::e2e {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(20);

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

size_t countIn(std::string_view text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::filesystem::path& logDir, const std::string& tag)
    : out_(logDir / (tag + ".out")), err_(logDir / (tag + ".err")) {
  // Everything the child needs is prepared before the fork.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // O_CLOEXEC closes these at execv; dup2 copies onto 1 and 2 lack that flag, so only stdout and
  // stderr reach the program.
  const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // If either open or the fork fails, pid_ stays -1 and Started() is false.
  if (out >= 0 && err >= 0) {
    pid_ = fork();
    if (pid_ == 0) {
      if (dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  if (out >= 0) close(out);
  if (err >= 0) close(err);
}

ChildProcess::~ChildProcess() {
  // Once status_ is set the pid has been reaped and may belong to another process.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string ChildProcess::Out() const { return readFile(out_); }
std::string ChildProcess::Err() const { return readFile(err_); }

void ChildProcess::Signal(int sig) const {
  if (pid_ > 0 && !status_) kill(pid_, sig);
}

bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  if (status_) return false;
  int status = 0;
  // waitpid gives 0 while the child runs; the status is stored only once.
  if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  return !status_;
}

std::optional<int> ChildProcess::WaitExit(std::chrono::seconds timeout) {
  for (auto end = Clock::now() + timeout; Running() && Clock::now() < end;) {
    std::this_thread::sleep_for(kPollInterval);
  }
  // Still running at the deadline, or ended by a signal such as SIGKILL, gives nullopt.
  if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
  return WEXITSTATUS(*status_);
}

bool ChildProcess::WaitForErr(std::string_view text, std::chrono::seconds timeout, size_t count) {
  for (auto end = Clock::now() + timeout; Clock::now() < end;) {
    const bool running = Running();  // read the status first: the last lines land before the exit
    if (CountErr(text) >= count) return true;
    if (!running) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return CountErr(text) >= count;
}

size_t ChildProcess::CountErr(std::string_view text) const { return countIn(Err(), text); }

std::vector<std::string> LinesAfter(const std::string& text, std::string_view prefix) {
  std::vector<std::string> rest;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    const size_t from = at + prefix.size();
    // Without a later newline, find yields npos and substr takes the rest of text.
    rest.push_back(text.substr(from, text.find('\n', from) - from));
  }
  return rest;
}

}  // namespace crvn::e2e

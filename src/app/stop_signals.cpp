/*
 * Builds the SIGINT and SIGTERM set afresh in each call and uses it to mask the signals, to take a
 * pending one with sigtimedwait, and to name a signal for the log. The mask must be set before
 * waiting, or the signals keep their default action.
 */
#include "app/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>

namespace crvn::app {

namespace {

sigset_t stopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

bool BlockStopSignals() {
  sigset_t set = stopSet();
  return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

int WaitForStopSignalFor(std::chrono::milliseconds timeout) {
  sigset_t set = stopSet();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  // Splits the timeout into whole seconds and a nanosecond remainder: 1500 ms gives 1 s and 500 ×
  // 1,000,000 = 500,000,000 ns.
  const timespec ts{static_cast<time_t>(secs.count()),
                    static_cast<long>((timeout - secs).count() * 1'000'000)};
  const int rc = sigtimedwait(&set, nullptr, &ts);
  if (rc > 0) return rc;
  // EAGAIN means the time ran out and EINTR that another signal broke the wait; both count as no
  // stop signal.
  return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

std::string SignalName(int signal) {
  if (signal == SIGINT) return "interrupt";
  if (signal == SIGTERM) return "terminated";
  const char* desc = sigdescr_np(signal);
  return desc ? std::string(desc) : "signal " + std::to_string(signal);
}

}  // namespace crvn::app

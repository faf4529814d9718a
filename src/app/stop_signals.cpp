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

int WaitForStopSignal() {
  sigset_t set = stopSet();
  int signal = 0;
  int rc;
  do {
    rc = sigwait(&set, &signal);
  } while (rc == EINTR);
  return rc == 0 ? signal : -1;
}

std::string SignalName(int signal) {
  if (signal == SIGINT) return "interrupt";
  if (signal == SIGTERM) return "terminated";
  const char* desc = sigdescr_np(signal);
  return desc ? std::string(desc) : "signal " + std::to_string(signal);
}

}  // namespace crvn::app

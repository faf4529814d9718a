#pragma once
// The interrupt and terminate signals that stop the node. They are blocked for the
// whole process before any thread starts and taken with sigwait, so they never kill
// the process and a second one during shutdown is simply held pending.

#include <chrono>
#include <string>

namespace crvn::app {

// Blocks SIGINT and SIGTERM in the calling thread (and every thread it starts
// later). Call first thing in main. Returns false when the mask cannot be set.
bool BlockStopSignals();

// Waits up to timeout for SIGINT or SIGTERM; returns its number, 0 when the
// time passes first, -1 when waiting fails.
int WaitForStopSignalFor(std::chrono::milliseconds timeout);

// The usual name of a signal: "interrupt" for SIGINT, "terminated" for SIGTERM,
// the system's description for others, "signal N" when there is none.
std::string SignalName(int signal);

}  // namespace crvn::app

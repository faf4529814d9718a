/*
 * Runs the CLI as a child, waits for its exit, and returns the status with both captured outputs.
 */
#include "cli_run.h"

#include <chrono>

#include "child_process.h"

namespace crvn::e2e {

CliRun RunCli(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  // The counter gives each run its own log files.
  static int runs = 0;
  ChildProcess cli(CORVANE_CLI_PATH, args, dir, "cli-" + std::to_string(runs++));
  CliRun r;
  r.status = cli.WaitExit(std::chrono::seconds(30));
  r.out = cli.Out();
  r.err = cli.Err();
  return r;
}

}  // namespace crvn::e2e

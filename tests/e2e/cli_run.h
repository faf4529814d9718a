#pragma once
// Runs corvane-cli against a node a test started and collects what it printed.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace crvn::e2e {

struct CliRun {
  std::optional<int> status;  // empty when the client did not exit within 30 seconds
  std::string out, err;
};

// Runs corvane-cli with args in dir and waits up to 30 seconds for it to exit.
CliRun RunCli(const std::filesystem::path& dir, const std::vector<std::string>& args);

}  // namespace crvn::e2e

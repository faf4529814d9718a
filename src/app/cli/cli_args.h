#pragma once
// The command line of corvane-cli:
//   corvane-cli [--rpc-addr HOST:PORT] [--network mainnet|testnet] METHOD [PARAMS...]
#include <string>
#include <vector>

#include "util/result.h"

namespace crvn::cli {

struct CliArgs {
  std::string RPCAddr;  // the network's default local RPC address when not given
  std::string Method;
  std::vector<std::string> Params;  // as typed
};

// Parses the arguments after the program name. Options take one or two dashes
// and a value joined by "=" or as the next argument. Fails with "missing method",
// "unknown option %s", "option %s needs a value" or "unknown network %q".
util::Result<CliArgs> ParseCliArgs(const std::vector<std::string>& args);

// The request body for the call: params are JSON values where the text parses
// as JSON, strings otherwise. Never fails.
std::string BuildRequestBody(const CliArgs& args);

}  // namespace crvn::cli

// corvane-cli: calls one JSON-RPC method of a local corvaned and prints the answer.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/cli/cli_args.h"
#include "app/cli/rpc_client.h"

namespace {

constexpr const char* kUsage =
    "Usage: corvane-cli [--rpc-addr HOST:PORT] [--network mainnet|testnet] METHOD [PARAMS...]\n"
    "Each parameter is sent as a JSON value when it parses as one, else as a string.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace crvn;
  // Help is recognised only as the first argument; elsewhere -h is an option or a parameter like
  // any other.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help" || args[0] == "-help")) {
    std::cout << kUsage;
    return 0;
  }
  auto parsed = cli::ParseCliArgs(args);
  if (!parsed) {
    std::cerr << "corvane-cli: " << parsed.error().Message() << "\n" << kUsage;
    // Exit status 2 marks a usage error, 1 a failed call or an error answer.
    return 2;
  }
  auto body = cli::PostRPC(parsed->RPCAddr, cli::BuildRequestBody(*parsed));
  if (!body) {
    std::cerr << "corvane-cli: " << body.error().Message() << "\n";
    return 1;
  }
  auto response = nlohmann::json::parse(*body, nullptr, /*allow_exceptions=*/false);
  if (!response.is_object()) {
    std::cerr << "corvane-cli: the node's answer is not a JSON object\n";
    return 1;
  }
  // operator[] on the non-const object inserts null for a missing member, so an answer without
  // "error" counts as success; code and message default to 0 and empty.
  const auto& error = response["error"];
  if (!error.is_null()) {
    std::cerr << "error code: " << error.value("code", 0) << "\n"
              << "error message: " << error.value("message", std::string()) << "\n";
    return 1;
  }
  const auto& result = response["result"];
  // A string result prints without JSON quotes; anything else prints as JSON indented by two
  // spaces.
  if (result.is_string()) {
    std::cout << result.get<std::string>() << "\n";
  } else {
    std::cout << result.dump(2) << "\n";
  }
  return 0;
}

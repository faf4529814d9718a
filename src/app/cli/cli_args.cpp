/*
 * Turns corvane-cli's arguments into an address, a method and raw parameter strings, then into a
 * JSON-RPC request body with id 1. Options end at the first word that is not one; the chosen
 * network supplies the address only when none was given.
 */
#include "app/cli/cli_args.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "chain/params.h"
#include "util/quote.h"

namespace crvn::cli {
using util::Error;

namespace {

util::Result<std::string> defaultAddr(const std::string& network) {
  if (network == "mainnet") return "127.0.0.1:" + chain::MainNetParams().RPCPort;
  if (network == "testnet") return "127.0.0.1:" + chain::TestNetParams().RPCPort;
  return Error::New(fmt::format("unknown network {}", util::QuoteText(network)));
}

}  // namespace

util::Result<CliArgs> ParseCliArgs(const std::vector<std::string>& args) {
  CliArgs out;
  std::string network = "mainnet";
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& typed = args[i];
    // A lone "-" or a word without a leading dash is the method, ending the options.
    if (typed.size() < 2 || typed[0] != '-') break;
    std::string arg = typed;
    if (arg == "--") {
      ++i;
      break;
    }
    // Two dashes are stripped when present, else one, so "--network" and "-network" match alike.
    arg.erase(0, arg.rfind("--", 0) == 0 ? 2 : 1);
    std::string value;
    const size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (arg == "rpc-addr" || arg == "network") {
      if (i + 1 >= args.size()) return Error::New(fmt::format("option {} needs a value", typed));
      value = args[++i];
    }
    if (arg == "rpc-addr") {
      out.RPCAddr = value;
    } else if (arg == "network") {
      network = value;
    } else {
      return Error::New(fmt::format("unknown option {}", typed));
    }
  }
  // Checked even when --rpc-addr was given, so an unknown network always fails.
  auto addr = defaultAddr(network);
  if (!addr) return addr.error();
  if (out.RPCAddr.empty()) out.RPCAddr = *addr;
  if (i >= args.size()) return Error::New("missing method");
  out.Method = args[i++];
  out.Params.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out;
}

std::string BuildRequestBody(const CliArgs& args) {
  nlohmann::json params = nlohmann::json::array();
  for (const auto& p : args.Params) {
    auto parsed = nlohmann::json::parse(p, nullptr, /*allow_exceptions=*/false);
    // Text that fails to parse, e.g. abc, is sent as the string "abc"; 5 or [1,2] go as a number
    // and an array.
    params.push_back(parsed.is_discarded() ? nlohmann::json(p) : std::move(parsed));
  }
  nlohmann::json req = {{"id", 1}, {"method", args.Method}, {"params", std::move(params)}};
  return req.dump();
}

}  // namespace crvn::cli

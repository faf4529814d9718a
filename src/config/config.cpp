/*
 * Builds the node's Config from command-line arguments. Defaults come from DefaultConfig, and
 * registerOptions binds each option to a Config field, except seeds, which go to a local string.
 * OptionSet::Parse writes the given values, and finish then derives the fields that depend on
 * other fields. A help request or a parse error ends the process here instead of returning.
 */
#include "config/config.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "config/option_parser.h"
#include "config/paths.h"
#include "util/quote.h"

namespace crvn::config {

namespace {

// Each field's value at this call becomes the default shown by Usage, so this must run after
// DefaultConfig has filled the fields.
void registerOptions(OptionSet& set, Config& cfg, std::string& seeds) {
  set.Text("data-dir", &cfg.DataDir, "Directory for blockchain data and database");
  set.Text("network", &cfg.Network, "Network to use: mainnet or testnet");
  set.Text("rpc-addr", &cfg.RPCAddr, "JSON-RPC server listen address (must be localhost)");
  set.Text("p2p-addr", &cfg.P2PAddr, "P2P listen address");
  set.Bool("mine", &cfg.Mine, "Enable CPU miner");
  set.Text("miner-key", &cfg.MinerKey, "Hex-encoded private key for mining rewards (generated if empty)");
  // Seeds are read as one string and split later by finish.
  set.Text("seeds", &seeds, "Comma-separated list of seed peer addresses (host:port)");
  set.Text("log-level", &cfg.LogLevel, "Log verbosity: debug, info, warn, error");
  set.Int64("max-peers", &cfg.MaxPeers, "Maximum number of simultaneous peer connections");
  set.Int64("max-mempool", &cfg.MaxMempool, "Maximum mempool size in megabytes");
  set.Int64("mine-threads", &cfg.MineThreads,
            "Number of parallel CPU mining threads (default: number of logical CPUs)");
  set.Bool("gpu", &cfg.GPU, "Enable GPU mining (OpenCL; falls back to CPU-only if no device available)");
  set.Text("payout-addr", &cfg.PayoutAddr,
           "Optional destination address for auto-payout sweeps. When set, the node sweeps mined coins "
           "to this address whenever balance >= --payout-threshold");
  set.Int64("payout-threshold", &cfg.PayoutThresholdAtoms,
            "Sweep threshold in atoms (default 100_000_000_000 = 1000 CRVN). Ignored when --payout-addr is empty");
}

// Returns an empty view for all-whitespace text; otherwise the slice from the first to the last
// non-whitespace character.
std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view space = " \t\n\r\f\v";
  size_t first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Every comma separates two entries, so empty pieces stay.
std::vector<std::string> splitSeeds(std::string_view text) {
  std::vector<std::string> out;
  // Example: "a:1, b:2,,c:3," yields "a:1", "b:2", "", "c:3" and "".
  while (true) {
    size_t comma = text.find(',');
    out.emplace_back(trimSpace(text.substr(0, comma)));
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

// Only addresses still equal to the mainnet defaults move to the testnet ports, so an address the
// user gave is kept.
void rewriteTestnetPorts(Config& cfg) {
  if (cfg.Network != "testnet") return;
  if (cfg.RPCAddr == "127.0.0.1:9332") cfg.RPCAddr = "127.0.0.1:19332";
  if (cfg.P2PAddr == "0.0.0.0:9333") cfg.P2PAddr = "0.0.0.0:19333";
}

util::Error finish(Config& cfg, const std::string& seeds) {
  // An empty --seeds leaves SeedPeers at its default, empty.
  if (!seeds.empty()) cfg.SeedPeers = splitSeeds(seeds);
  // The port rewrite runs before the network name is checked; an unknown name fails right after it
  // anyway.
  rewriteTestnetPorts(cfg);
  if (cfg.Network != "mainnet" && cfg.Network != "testnet") {
    return util::Error::New(fmt::format("unknown network {} (use mainnet or testnet)", util::QuoteText(cfg.Network)));
  }
  // Example: --data-dir ~/chain with HOME=/home/u on testnet gives /home/u/chain/testnet.
  cfg.DataDir = JoinPath(expandPath(cfg.DataDir), cfg.Network);
  return {};
}

void writeAll(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

Config DefaultConfig() {
  Config cfg;
  cfg.DataDir = defaultDataDir();
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
  cfg.MineThreads = std::max<int64_t>(1, std::thread::hardware_concurrency());
  return cfg;
}

util::Result<Config> LoadConfig(std::span<const std::string> args) {
  Config cfg = DefaultConfig();
  std::string seeds;
  OptionSet set;
  registerOptions(set, cfg, seeds);
  ParseOutcome outcome = set.Parse(args);
  if (outcome.kind == ParseOutcome::Kind::Help) {
    writeAll(stdout, set.Usage());
    // Help exits with status 0 and a parse error exits with status 2, both before finish runs.
    std::exit(0);
  }
  if (outcome.kind == ParseOutcome::Kind::Error) {
    writeAll(stderr, outcome.message + "\n" + set.Usage());
    std::exit(2);
  }
  if (util::Error err = finish(cfg, seeds)) return err;
  return cfg;
}

util::Result<Config> LoadConfig(int argc, char** argv) {
  std::vector<std::string> args;
  // Starts at 1 to skip argv[0], the executable name.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return LoadConfig(args);
}

}  // namespace crvn::config

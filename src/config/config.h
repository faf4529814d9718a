#pragma once
// The node's configuration, read from the command line alone.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/result.h"

namespace crvn::config {

struct Config {
  std::string DataDir;  // ends with the network name after LoadConfig
  std::string Network = "mainnet";
  std::string RPCAddr = "127.0.0.1:9332";
  std::string P2PAddr = "0.0.0.0:9333";
  bool Mine = false;
  std::string MinerKey;
  std::vector<std::string> SeedPeers;
  std::string LogLevel = "info";  // stored only; logging has one level
  int64_t MaxPeers = 125;         // stored only; the peer server has its own cap
  int64_t MaxMempool = 300;       // megabytes
  int64_t MineThreads = 1;
  bool GPU = false;
  std::string PayoutAddr;
  int64_t PayoutThresholdAtoms = 100'000'000'000;  // 1000 coins
};

// A Config with every default: the platform data directory and one miner thread
// per logical CPU (at least one). Never fails.
Config DefaultConfig();

// Parses the arguments that follow the program name and finishes the record: seeds
// split at commas and trimmed, testnet default ports rewritten, the network checked,
// and DataDir expanded and joined with the network name. Fails with
// "unknown network %q (use mainnet or testnet)". A parse error prints its message
// and the usage listing to standard error and ends the process with status 2; a help
// request prints the listing to standard output and ends it with status 0.
util::Result<Config> LoadConfig(std::span<const std::string> args);

// The same over main's argc and argv (argv[0] names the executable).
util::Result<Config> LoadConfig(int argc, char** argv);

}  // namespace crvn::config

/*
 * Runs LoadConfig on argument lists under a pinned environment and checks the resulting fields or
 * the error text. The fixture sets the environment through its env_ member so the default data
 * directory and $TMP expansion give known paths. Cases cover the defaults, the network-dependent
 * rewrite of data directory and addresses, seed list splitting, path expansion and normalisation,
 * option-to-field mapping, and the quoted error for an unknown network.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/scoped_env.h"

namespace crvn::config {
namespace {

// Pins the environment that decides the default data directory.
class LoadConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // APPDATA and USERPROFILE are unset so HOME is the only one of the three set, and defaults
    // resolve under /home/tester.
    env_.Set("APPDATA", std::nullopt);
    env_.Set("USERPROFILE", std::nullopt);
    env_.Set("HOME", "/home/tester");
    env_.Set("TMP", "/tmp/t");
  }

  testing::ScopedEnv env_;
};

TEST_F(LoadConfigTest, DefaultsWithoutArguments) {
  // With no arguments every field keeps its mainnet default.
  auto cfg = LoadConfig(std::vector<std::string>{});
  ASSERT_TRUE(cfg.ok()) << cfg.error().Message();
  EXPECT_EQ(cfg->DataDir, "/home/tester/.corvaned/mainnet");
  EXPECT_EQ(cfg->Network, "mainnet");
  EXPECT_EQ(cfg->RPCAddr, "127.0.0.1:9332");
  EXPECT_EQ(cfg->P2PAddr, "0.0.0.0:9333");
  EXPECT_FALSE(cfg->Mine);
  EXPECT_EQ(cfg->MinerKey, "");
  EXPECT_TRUE(cfg->SeedPeers.empty());
  EXPECT_EQ(cfg->LogLevel, "info");
  EXPECT_EQ(cfg->MaxPeers, 125);
  EXPECT_EQ(cfg->MaxMempool, 300);
  // Only a lower bound is checked for the thread count.
  EXPECT_GE(cfg->MineThreads, 1);
  EXPECT_FALSE(cfg->GPU);
  EXPECT_EQ(cfg->PayoutAddr, "");
  EXPECT_EQ(cfg->PayoutThresholdAtoms, 100'000'000'000);
}

TEST_F(LoadConfigTest, PostProcessing) {
  struct Case {
    std::vector<std::string> args;
    std::string dataDir, rpcAddr, p2pAddr;
    std::vector<std::string> seeds;
  };
  const std::string home = "/home/tester/.corvaned";
  // Testnet appends /testnet and moves both port defaults, while an explicit non-default address
  // stays. Seeds split on commas and are trimmed; empty pieces are kept, but an empty value gives
  // no seeds. ~ and ~/ expand from HOME, $TMP and ${TMP} from TMP, and trailing or doubled slashes
  // are removed before the network name is appended.
  const Case cases[] = {
      {{"--network", "testnet"}, home + "/testnet", "127.0.0.1:19332", "0.0.0.0:19333", {}},
      {{"--network=testnet", "--rpc-addr", "127.0.0.1:7000"}, home + "/testnet", "127.0.0.1:7000",
       "0.0.0.0:19333", {}},
      // The rewrite compares values, so an explicit mainnet default moves too.
      {{"--network=testnet", "--p2p-addr=0.0.0.0:9333"}, home + "/testnet", "127.0.0.1:19332",
       "0.0.0.0:19333", {}},
      {{"--rpc-addr=127.0.0.1:9332", "--p2p-addr=[::]:9333"}, home + "/mainnet", "127.0.0.1:9332", "[::]:9333",
       {}},
      {{"--seeds", " a:1 , b:2 ,"}, home + "/mainnet", "127.0.0.1:9332", "0.0.0.0:9333", {"a:1", "b:2", ""}},
      {{"--seeds=a,,b"}, home + "/mainnet", "127.0.0.1:9332", "0.0.0.0:9333", {"a", "", "b"}},
      {{"--seeds="}, home + "/mainnet", "127.0.0.1:9332", "0.0.0.0:9333", {}},
      {{"--data-dir", "~"}, "/home/tester/mainnet", "127.0.0.1:9332", "0.0.0.0:9333", {}},
      {{"--data-dir", "~/x"}, "/home/tester/x/mainnet", "127.0.0.1:9332", "0.0.0.0:9333", {}},
      {{"--data-dir", "$TMP/x", "--network", "testnet"}, "/tmp/t/x/testnet", "127.0.0.1:19332", "0.0.0.0:19333",
       {}},
      {{"--data-dir", "${TMP}/x/"}, "/tmp/t/x/mainnet", "127.0.0.1:9332", "0.0.0.0:9333", {}},
      {{"--data-dir", "rel//dir"}, "rel/dir/mainnet", "127.0.0.1:9332", "0.0.0.0:9333", {}},
  };
  for (const auto& c : cases) {
    // Labels any failure with the argument list that caused it.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto cfg = LoadConfig(c.args);
    ASSERT_TRUE(cfg.ok()) << cfg.error().Message();
    EXPECT_EQ(cfg->DataDir, c.dataDir);
    EXPECT_EQ(cfg->RPCAddr, c.rpcAddr);
    EXPECT_EQ(cfg->P2PAddr, c.p2pAddr);
    EXPECT_EQ(cfg->SeedPeers, c.seeds);
  }
}

TEST_F(LoadConfigTest, EveryOptionReachesItsField) {
  // 0x10 and 100_000_000_000 parse, so integer options accept the same literals as
  // ParseInt64Literal.
  auto cfg = LoadConfig(std::vector<std::string>{
      "--mine", "--miner-key", "ab", "--log-level=debug", "--max-peers", "1", "--max-mempool=0x10",
      "--mine-threads", "0", "--gpu=true", "--payout-addr", "addr", "--payout-threshold", "100_000_000_000"});
  ASSERT_TRUE(cfg.ok()) << cfg.error().Message();
  EXPECT_TRUE(cfg->Mine);
  EXPECT_EQ(cfg->MinerKey, "ab");
  EXPECT_EQ(cfg->LogLevel, "debug");
  EXPECT_EQ(cfg->MaxPeers, 1);
  EXPECT_EQ(cfg->MaxMempool, 16);
  EXPECT_EQ(cfg->MineThreads, 0);  // accepted here; the miner raises it to one
  EXPECT_TRUE(cfg->GPU);
  EXPECT_EQ(cfg->PayoutAddr, "addr");
  EXPECT_EQ(cfg->PayoutThresholdAtoms, 100'000'000'000);
}

TEST_F(LoadConfigTest, RejectsUnknownNetworkWithQuotedName) {
  struct Case {
    std::string network, message;
  };
  // The name is printed quoted, with its quote and newline escaped; an empty name appears as "".
  const Case cases[] = {
      {"Testnet", "unknown network \"Testnet\" (use mainnet or testnet)"},
      {"", "unknown network \"\" (use mainnet or testnet)"},
      {"main\"net\n", "unknown network \"main\\\"net\\n\" (use mainnet or testnet)"},
  };
  for (const auto& c : cases) {
    auto cfg = LoadConfig(std::vector<std::string>{"--network", c.network});
    ASSERT_FALSE(cfg.ok()) << c.network;
    EXPECT_EQ(cfg.error().Message(), c.message);
  }
}

TEST_F(LoadConfigTest, ArgcArgvSkipsTheProgramName) {
  char prog[] = "--network=nope";  // would fail if it were parsed
  char net[] = "--network=testnet";
  char* argv[] = {prog, net, nullptr};
  // argc 2 counts argv[0], which is skipped, so only net is parsed.
  auto cfg = LoadConfig(2, argv);
  ASSERT_TRUE(cfg.ok()) << cfg.error().Message();
  EXPECT_EQ(cfg->Network, "testnet");
}

}  // namespace
}  // namespace crvn::config

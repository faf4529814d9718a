#pragma once
// A temporary directory holding the data directories and logs of the corvaned
// processes a test starts on loopback, each on testnet with free P2P and RPC
// ports. Every process still running at the end of the test is killed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace crvn::e2e {

// Bounds each wait for a log line of ordinary traffic.
inline constexpr std::chrono::seconds kLineTimeout{20};

// One started node: its process and the loopback port it listens on.
struct NodeHandle {
  std::string name;  // also the name of its data directory
  std::unique_ptr<ChildProcess> proc;
  uint16_t port = 0;
  uint16_t rpcPort = 0;  // the JSON-RPC port on 127.0.0.1

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port); }
  std::string RPCAddr() const { return "127.0.0.1:" + std::to_string(rpcPort); }
  // Waits for text in the node's log; see ChildProcess::WaitForErr.
  bool WaitFor(std::string_view text, std::chrono::seconds timeout = kLineTimeout, size_t count = 1) {
    return proc->WaitForErr(text, timeout, count);
  }
  std::string Err() const { return proc->Err(); }
};

class P2PTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts corvaned with data directory "<dir>/<name>", dialling seeds at start,
  // and waits for its listening line. A port taken in the meantime by another
  // process is replaced by a fresh one. Records a test failure and returns null
  // when the node does not come up.
  // extraArgs follow the fixture's own (a later option wins, so they may also
  // choose another network).
  NodeHandle* StartNode(const std::string& name, const std::vector<const NodeHandle*>& seeds = {},
                        const std::vector<std::string>& extraArgs = {});

  // Writes height mined blocks into the data directory of the node called name,
  // and with nextBlockFile the serialization of the block after them. Chains
  // written with different branch numbers part after the genesis block. Returns
  // the tip's hash in hex; records a failure and returns "" when the writer fails.
  std::string MakeChain(const std::string& name, int height, const std::filesystem::path& nextBlockFile = {},
                        uint64_t branch = 0);

  std::filesystem::path dir_;

 private:
  std::vector<std::unique_ptr<NodeHandle>> nodes_;
};

// The "Blockchain initialized: ..." line a node logged at start, without its time
// prefix; "" when there is none.
std::string ChainLine(const std::string& log);

}  // namespace crvn::e2e

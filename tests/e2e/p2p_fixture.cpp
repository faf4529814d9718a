/*
 * Runs each test in a fresh temporary directory where it starts corvaned and make_chain as child
 * processes, and keeps every started node until TearDown. SetUp creates the directory, and both
 * StartNode and MakeChain put a data directory under it named after the node, so the tests call
 * MakeChain for a name before starting the node of that name. TearDown reads each node's log
 * before destroying its handle, then removes the directory.
 */
#include "p2p_fixture.h"

#include <stdlib.h>

#include <iostream>

#include "raw_peer.h"

namespace crvn::e2e {

namespace fs = std::filesystem;

namespace {

// A port chosen free may be taken by another process before the node binds it.
constexpr int kStartAttempts = 5;
// Bounds the wait for one make_chain run, which writes mined blocks for the whole requested
// height.
constexpr std::chrono::seconds kMakeChainTimeout{240};
// Enough of a failed node's log to see what went wrong.
constexpr size_t kLogTailChars = 4000;

std::string joinSeeds(const std::vector<const NodeHandle*>& seeds) {
  std::string text;
  for (const NodeHandle* seed : seeds) text += (text.empty() ? "" : ",") + seed->Addr();
  return text;
}

}  // namespace

void P2PTest::SetUp() {
  std::string tmpl = (fs::temp_directory_path() / "crvn-p2p-e2e-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so tmpl then holds the
  // created path.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
}

void P2PTest::TearDown() {
  // A node that went through memory errors or undefined behaviour fails the test
  // even when its traffic looked right.
  for (const auto& node : nodes_) {
    const std::string log = node->Err();
    EXPECT_EQ(log.find("Sanitizer:"), std::string::npos) << node->name;
    EXPECT_EQ(log.find("runtime error:"), std::string::npos) << node->name;
  }
  if (HasFailure()) {
    for (const auto& node : nodes_) {
      const std::string log = node->Err();
      // Prints at most the last kLogTailChars characters; a 10000-character log is printed from
      // offset 6000, and a shorter one whole.
      std::cerr << "--- log of " << node->name << " (port " << node->port << "), last part:\n"
                << log.substr(log.size() > kLogTailChars ? log.size() - kLogTailChars : 0) << "\n";
    }
  }
  // The logs are read above because the handles own the processes and their output.
  nodes_.clear();  // kills what still runs
  std::error_code ignored;
  // The error_code overload reports a failed removal there instead of throwing during teardown.
  fs::remove_all(dir_, ignored);
}

NodeHandle* P2PTest::StartNode(const std::string& name, const std::vector<const NodeHandle*>& seeds,
                               const std::vector<std::string>& extraArgs) {
  // The index of the node in nodes_ keeps log tags distinct when a name is started twice, as with
  // a restart of "b".
  const std::string logTag = name + "-" + std::to_string(nodes_.size());
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    auto node = std::make_unique<NodeHandle>();
    node->name = name;
    // Both ports are picked again on every attempt, so a retry never reuses a port that was just
    // taken.
    node->port = FreeLoopbackPort();
    const uint16_t rpcPort = node->rpcPort = FreeLoopbackPort();
    std::vector<std::string> args{"--network",  "testnet",       "--data-dir", (dir_ / name).string(),
                                  "--p2p-addr", node->Addr(),    "--rpc-addr",
                                  "127.0.0.1:" + std::to_string(rpcPort)};
    if (!seeds.empty()) {
      args.push_back("--seeds");
      args.push_back(joinSeeds(seeds));
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    node->proc = std::make_unique<ChildProcess>(CORVANED_PATH, args, dir_, logTag);
    // A process that could not be spawned at all will not start on another port either, so the
    // loop ends and the final failure is recorded.
    if (!node->proc->Started()) break;
    if (node->WaitFor("[p2p] listening on " + node->Addr() + "\n")) {
      nodes_.push_back(std::move(node));
      return nodes_.back().get();
    }
    const std::string log = node->Err();
    // A retry happens only when the node has exited and its log reports the address already in
    // use; a node still running without its listening line, or one that died for another reason,
    // fails at once.
    if (node->proc->Running() || log.find("already in use") == std::string::npos) {
      ADD_FAILURE() << "node " << name << " did not start:\n" << log;
      return nullptr;
    }
  }
  ADD_FAILURE() << "node " << name << " could not be started";
  return nullptr;
}

std::string P2PTest::MakeChain(const std::string& name, int height, const fs::path& nextBlockFile,
                               uint64_t branch) {
  std::vector<std::string> args{"--branch", std::to_string(branch), (dir_ / name).string(), std::to_string(height)};
  if (!nextBlockFile.empty()) args.push_back(nextBlockFile.string());
  ChildProcess writer(MAKE_CHAIN_PATH, args, dir_, "make_chain-" + name);
  const auto status = writer.WaitExit(kMakeChainTimeout);
  std::string out = writer.Out();
  // A good run prints exactly the tip's 64 hex digits and a line feed, 65 characters.
  if (status != 0 || out.size() != 65) {
    ADD_FAILURE() << "make_chain " << name << " " << height << " failed:\n" << writer.Err();
    return "";
  }
  out.pop_back();  // the newline
  return out;
}

// LinesAfter yields the text after the marker on each line, so the first match loses its time
// prefix and gets the marker put back.
std::string ChainLine(const std::string& log) {
  auto lines = LinesAfter(log, "Blockchain initialized: ");
  return lines.empty() ? "" : "Blockchain initialized: " + lines.front();
}

}  // namespace crvn::e2e

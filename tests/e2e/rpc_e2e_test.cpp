// The RPC server in a running node, driven by corvane-cli: bad addresses are
// fatal, a taken port is only logged, `stop` stops the node like a signal, and
// the peer list shows a connected node.
#include <signal.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "p2p_fixture.h"

namespace crvn::e2e {
namespace {

using namespace std::chrono_literals;
using RpcE2E = P2PTest;

// None of these RPC addresses is both loopback and of the form host:port. The node must exit with
// status 1 after logging "Start RPC server on <addr>: ", and must never log its listening line.
TEST_F(RpcE2E, NonLocalOrUnsplittableAddressIsFatal) {
  for (const std::string addr : {"0.0.0.0:9332", ":9332", "9332"}) {
    ChildProcess node(CORVANED_PATH,
                      {"--network", "testnet", "--data-dir", (dir_ / "bad").string(), "--p2p-addr",
                       "127.0.0.1:0", "--rpc-addr", addr},
                      dir_, "bad-rpc");
    ASSERT_TRUE(node.Started());
    EXPECT_EQ(node.WaitExit(30s), 1) << addr;
    EXPECT_NE(node.Err().find("Start RPC server on " + addr + ": "), std::string::npos) << node.Err();
    EXPECT_EQ(node.Err().find("[rpc] JSON-RPC server listening"), std::string::npos);
  }
}

TEST_F(RpcE2E, TakenPortIsLoggedAndTheNodeRunsOn) {
  NodeHandle* a = StartNode("a");
  ASSERT_TRUE(a);
  // The test waits until a's RPC port is really bound, so that b's bind of the same address fails.
  ASSERT_TRUE(a->WaitFor("[rpc] JSON-RPC server listening on " + a->RPCAddr()));
  ChildProcess b(CORVANED_PATH,
                 {"--network", "testnet", "--data-dir", (dir_ / "b").string(), "--p2p-addr", "127.0.0.1:0",
                  "--rpc-addr", a->RPCAddr()},
                 dir_, "b-taken");
  // b is not started through StartNode, so it is not in nodes_ and the test stops it itself with
  // SIGINT below.
  ASSERT_TRUE(b.WaitForErr("[rpc] server error: ", kLineTimeout)) << b.Err();
  // The pause shows that b stays up after the error, instead of only checking it before a delayed
  // exit.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(b.Running());
  // The first node still answers on its port.
  CliRun r = RunCli(dir_, {"--rpc-addr", a->RPCAddr(), "getblockhash", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size(), 65u) << r.out;  // 64 hex digits and a line feed
  b.Signal(SIGINT);
  // An interrupted node exits with status 0.
  EXPECT_EQ(b.WaitExit(30s), 0) << b.Err();
}

TEST_F(RpcE2E, CliCallsAndStopsTheNode) {
  NodeHandle* a = StartNode("a");
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->WaitFor("[rpc] JSON-RPC server listening on " + a->RPCAddr()));
  CliRun info = RunCli(dir_, {"--network", "testnet", "--rpc-addr", a->RPCAddr(), "getblockchaininfo"});
  ASSERT_EQ(info.status, 0) << info.err;
  // With exceptions off, output that is not JSON gives a discarded value, so the checks below fail
  // instead of throwing.
  auto parsed = nlohmann::json::parse(info.out, nullptr, false);
  EXPECT_EQ(parsed["chain"], "testnet") << info.out;
  EXPECT_EQ(parsed["blocks"], 0);
  EXPECT_NE(info.out.find("\n  \"blocks\": 0,"), std::string::npos) << info.out;  // pretty-printed

  CliRun bad = RunCli(dir_, {"--rpc-addr", a->RPCAddr(), "getblockhash", "abc"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "error code: -32602\nerror message: invalid height: expected integer\n");

  // The reply to stop can race with the shutdown, so its status is not asserted and its text is
  // checked only when the call succeeded.
  CliRun stop = RunCli(dir_, {"--rpc-addr", a->RPCAddr(), "stop"});
  ASSERT_EQ(a->proc->WaitExit(30s), 0) << a->Err();
  if (stop.status == 0) {
    EXPECT_EQ(stop.out, "Corvane node stopping.\n");
  }
  const std::string log = a->Err();
  // The three log lines must appear in this order: request, RPC server stop, shutdown complete.
  const size_t requested = log.find("Shutdown requested via RPC\n");
  const size_t stopping = log.find("Stopping RPC server...\n");
  const size_t complete = log.find("Shutdown complete.\n");
  ASSERT_NE(requested, std::string::npos) << log;
  EXPECT_LT(requested, stopping);
  EXPECT_LT(stopping, complete);

  // With the node gone, the client cannot connect, and it reports that with status 1 and a hint.
  CliRun gone = RunCli(dir_, {"--rpc-addr", a->RPCAddr(), "getblockchaininfo"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("is corvaned running?"), std::string::npos) << gone.err;
}

TEST_F(RpcE2E, PeerInfoOfConnectedNodes) {
  NodeHandle* a = StartNode("a");
  ASSERT_TRUE(a);
  NodeHandle* b = StartNode("b", {a});
  ASSERT_TRUE(b);
  // Both sides finish the handshake before their peer lists are read.
  ASSERT_TRUE(b->WaitFor("[p2p] verack from " + a->Addr() + "\n"));
  ASSERT_TRUE(a->WaitFor("[p2p] verack from "));
  CliRun r = RunCli(dir_, {"--rpc-addr", b->RPCAddr(), "getpeerinfo"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto peers = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_EQ(peers.size(), 1u) << r.out;
  EXPECT_EQ(peers[0]["addr"], a->Addr());
  // b dialled a, so from b's side a is outbound; from a's side, checked at the end, b is inbound.
  EXPECT_EQ(peers[0]["inbound"], false);
  EXPECT_EQ(peers[0]["useragent"], "/Corvaned:0.1.0/");
  EXPECT_EQ(peers[0]["version"], 70001);
  EXPECT_EQ(peers[0]["startheight"], 0);
  CliRun net = RunCli(dir_, {"--rpc-addr", a->RPCAddr(), "getnetworkinfo"});
  EXPECT_EQ(nlohmann::json::parse(net.out, nullptr, false)["connections"], 1) << net.out;
  CliRun inbound = RunCli(dir_, {"--rpc-addr", a->RPCAddr(), "getpeerinfo"});
  EXPECT_EQ(nlohmann::json::parse(inbound.out, nullptr, false)[0]["inbound"], true) << inbound.out;
}

}  // namespace
}  // namespace crvn::e2e

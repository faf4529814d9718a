// Runs the real corvaned binary: help and parse-error exits, a start on a fresh data
// directory, a clean stop on SIGINT, and a second process refused by the store lock.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One deadline bounds every polling loop, both in WaitForErr and in WaitExit.
constexpr auto kDeadline = std::chrono::seconds(20);
// Nodes under test listen on a free loopback port, so tests can run side by side.
constexpr const char* kP2PAddr = "127.0.0.1:0";

// The whole file is read as bytes. A file that has not been created yet reads as empty.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One corvaned process with its standard output and error captured in files.
// The destructor kills it if it is still running.
class NodeProcess {
 public:
  // The child never returns from exec. If fork fails, pid_ stays -1 and Started reports false.
  NodeProcess(const fs::path& dir, const std::string& tag, const std::vector<std::string>& args)
      : out_(dir / (tag + ".out")), err_(dir / (tag + ".err")) {
    pid_ = fork();
    if (pid_ == 0) exec(args);
  }
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;
  // Only a child that has not been reaped is killed and waited for. The pid_ > 0 guard keeps kill
  // away from -1, which would signal every process the user may signal.
  ~NodeProcess() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Started() const { return pid_ > 0; }
  std::string Out() const { return readFile(out_); }
  std::string Err() const { return readFile(err_); }
  void Signal(int sig) const { kill(pid_, sig); }

  // Polls standard error until it contains text; false at the deadline.
  bool WaitForErr(const std::string& text) const {
    // The whole capture file is reread every 20 ms until the text shows up.
    for (auto end = Clock::now() + kDeadline; Clock::now() < end;) {
      if (Err().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The exit status, or nullopt when the process has not exited by the deadline or
  // died from a signal.
  std::optional<int> WaitExit() {
    // WNOHANG lets the loop give up at the deadline. The cached status_ makes later calls return
    // at once and tells the destructor the child is gone.
    for (auto end = Clock::now() + kDeadline; !status_ && Clock::now() < end;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A timeout or a death by signal gives nullopt, so a comparison with an exit code fails.
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }

 private:
  // This runs in the forked child. It points descriptors 1 and 2 at the capture files and then
  // replaces itself with the node. Any failure ends with status 127, and _exit keeps the parent's
  // atexit handlers and buffered output from running twice.
  [[noreturn]] void exec(const std::vector<std::string>& args) {
    int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    // execv takes char* elements but does not write through them, so these casts only satisfy its
    // signature.
    std::vector<char*> argv{const_cast<char*>(CORVANED_PATH)};
    // Unless the test picks one, the RPC server takes a free port, so tests run in
    // parallel (and a node already running here) never share one.
    static char rpcFlag[] = "--rpc-addr", anyPort[] = "127.0.0.1:0";
    if (std::find(args.begin(), args.end(), "--rpc-addr") == args.end()) {
      argv.push_back(rpcFlag);
      argv.push_back(anyPort);
    }
    // The c_str pointers stay valid because args lives until execv replaces the process image.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(CORVANED_PATH, argv.data());
    _exit(127);
  }

  fs::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class NodeE2ETest : public ::testing::Test {
 protected:
  // Each test gets its own directory, so captures and data directories never collide.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "crvn-node-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// Every help text must appear somewhere in the listing, in any order.
const char* const kHelpTexts[] = {
    "Directory for blockchain data and database",
    "Enable GPU mining (OpenCL; falls back to CPU-only if no device available)",
    "Log verbosity: debug, info, warn, error",
    "Maximum mempool size in megabytes",
    "Maximum number of simultaneous peer connections",
    "Enable CPU miner",
    "Number of parallel CPU mining threads (default: number of logical CPUs)",
    "Hex-encoded private key for mining rewards (generated if empty)",
    "Network to use: mainnet or testnet",
    "P2P listen address",
    "Optional destination address for auto-payout sweeps. When set, the node sweeps mined coins to this "
    "address whenever balance >= --payout-threshold",
    "Sweep threshold in atoms (default 100_000_000_000 = 1000 CRVN). Ignored when --payout-addr is empty",
    "JSON-RPC server listen address (must be localhost)",
    "Comma-separated list of seed peer addresses (host:port)",
};

// Checks that every option appears once, in name order, each with its help text.
void expectListing(const std::string& text) {
  // The trailing space keeps "--mine " from matching inside "--mine-threads" and "--payout-addr "
  // from matching a longer name.
  const char* const sorted[] = {"--data-dir ",  "--gpu ",         "--log-level ", "--max-mempool ",
                                "--max-peers ", "--mine ",        "--mine-threads ", "--miner-key ",
                                "--network ",   "--p2p-addr ",    "--payout-addr ", "--payout-threshold ",
                                "--rpc-addr ",  "--seeds "};
  size_t pos = 0;
  for (const char* name : sorted) {
    size_t at = text.find(name, pos);
    ASSERT_NE(at, std::string::npos) << name << " missing or out of order in:\n" << text;
    // Resuming one character past the last match forces each later name to appear after the
    // previous one.
    pos = at + 1;
  }
  for (const char* help : kHelpTexts) EXPECT_NE(text.find(help), std::string::npos) << help;
}

TEST_F(NodeE2ETest, HelpPrintsListingAndExitsZero) {
  // Both spellings print the listing to standard output, leave standard error empty and exit 0.
  for (const char* flag : {"-h", "--help"}) {
    NodeProcess p(dir_, "help", {flag});
    ASSERT_TRUE(p.Started());
    EXPECT_EQ(p.WaitExit(), 0) << flag;
    expectListing(p.Out());
    EXPECT_EQ(p.Err(), "");
  }
}

TEST_F(NodeE2ETest, UnknownOptionExitsTwoWithListingOnStderr) {
  // The error echoes the option with a single leading dash, and the listing follows it on standard
  // error with exit status 2.
  NodeProcess p(dir_, "bad", {"--no-such-option", "1"});
  ASSERT_TRUE(p.Started());
  EXPECT_EQ(p.WaitExit(), 2);
  std::string err = p.Err();
  EXPECT_TRUE(err.starts_with("unknown option: -no-such-option\n")) << err;
  expectListing(err);
  EXPECT_EQ(p.Out(), "");
}

TEST_F(NodeE2ETest, StartupFailuresAreFatal) {
  // A plain file given as the data directory makes creating mainnet/chaindata under it fail.
  // Mainnet is the default network, since this row passes no --network.
  const fs::path file = dir_ / "plain-file";
  std::ofstream(file) << "x";
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // "Testnet" is refused, so network names are matched with case.
  const Case cases[] = {
      {{"--network", "Testnet", "--data-dir", dir_.string()},
       "Failed to load config: unknown network \"Testnet\" (use mainnet or testnet)\n"},
      {{"--data-dir", file.string()}, "Create data dir " + file.string() + "/mainnet/chaindata: "},
  };
  for (const auto& c : cases) {
    NodeProcess p(dir_, "fatal", c.args);
    ASSERT_TRUE(p.Started());
    EXPECT_EQ(p.WaitExit(), 1);
    // Only a substring is checked, because the system error text follows the ": ".
    EXPECT_NE(p.Err().find(c.line), std::string::npos) << p.Err();
  }
}

TEST_F(NodeE2ETest, StartsAndStopsOnInterrupt) {
  // The node stores its data under <data-dir>/<network>, with the database in chaindata.
  const std::string dataDir = (dir_ / "testnet").string();
  const std::string dbPath = dataDir + "/chaindata";
  NodeProcess node(dir_, "node", {"--data-dir", dir_.string(), "--network", "testnet", "--p2p-addr", kP2PAddr});
  ASSERT_TRUE(node.Started());
  // Waiting for this line ensures the database is open, and its lock held, before stdout is
  // checked and the second process starts.
  ASSERT_TRUE(node.WaitForErr("Database opened at " + dbPath + "\n")) << node.Err();

  // The banner echoes the addresses as given, so port 0 appears and not the port actually bound.
  EXPECT_EQ(node.Out(),
            "\n"
            "  Corvaned v0.1.0-dev\n"
            "  Network:      testnet\n"
            "  Data dir:     " + dataDir + "\n"
            "  P2P:          127.0.0.1:0\n"
            "  RPC:          127.0.0.1:0\n"
            "\n");
  EXPECT_TRUE(fs::is_directory(dbPath));

  // A second process on the same directory is refused by the store's lock.
  NodeProcess second(dir_, "second", {"--data-dir", dir_.string(), "--network", "testnet", "--p2p-addr", kP2PAddr});
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.WaitExit(), 1);
  EXPECT_NE(second.Err().find("Open database at " + dbPath + ": "), std::string::npos) << second.Err();

  // After SIGINT the node must exit 0 and log its messages in order: the signal, then "Shutdown
  // complete.", then the database close.
  node.Signal(SIGINT);
  ASSERT_EQ(node.WaitExit(), 0) << node.Err();
  std::string err = node.Err();
  size_t received = err.find("Received signal interrupt, shutting down...\n");
  size_t complete = err.find("Shutdown complete.\n");
  size_t closing = err.find("Closing database...\n");
  ASSERT_NE(received, std::string::npos) << err;
  ASSERT_NE(complete, std::string::npos) << err;
  ASSERT_NE(closing, std::string::npos) << err;
  EXPECT_LT(received, complete);
  EXPECT_LT(complete, closing);
  EXPECT_EQ(err.find("Error closing database"), std::string::npos) << err;
}

TEST_F(NodeE2ETest, TerminateStopsTheSameWay) {
  // No --network is passed, so this runs on mainnet.
  NodeProcess node(dir_, "node", {"--data-dir", dir_.string(), "--p2p-addr", kP2PAddr});
  ASSERT_TRUE(node.Started());
  ASSERT_TRUE(node.WaitForErr("Database opened at")) << node.Err();
  node.Signal(SIGTERM);
  ASSERT_EQ(node.WaitExit(), 0) << node.Err();
  // SIGTERM is logged as "terminated", where SIGINT gave "interrupt".
  EXPECT_NE(node.Err().find("Received signal terminated, shutting down...\n"), std::string::npos) << node.Err();
  EXPECT_NE(node.Err().find("Closing database...\n"), std::string::npos) << node.Err();
}

TEST_F(NodeE2ETest, TakenP2PPortIsFatal) {
  // Hold a listening loopback socket so its port is taken.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const std::string taken = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));

  NodeProcess node(dir_, "taken", {"--data-dir", dir_.string(), "--p2p-addr", taken});
  ASSERT_TRUE(node.Started());
  EXPECT_EQ(node.WaitExit(), 1);
  // The expected message names the address twice, once for the server start and once for the
  // listen step.
  EXPECT_NE(node.Err().find("Start P2P server on " + taken + ": listen on " + taken + ": "), std::string::npos)
      << node.Err();
  // The socket is closed only after the node has exited, so the port stays taken for the whole
  // run.
  close(fd);
}

// The "Blockchain initialized" line of a started node, without its time prefix.
std::string chainLine(const NodeProcess& node) {
  // If the line has no newline, find returns npos and substr takes the rest of the text.
  const std::string err = node.Err();
  size_t at = err.find("Blockchain initialized: ");
  if (at == std::string::npos) return "";
  return err.substr(at, err.find('\n', at) - at);
}

TEST_F(NodeE2ETest, RestartReloadsTheSameTip) {
  std::string first;
  // Both runs use the same directory. The second must reload the stored genesis tip and not write
  // a new one.
  for (const char* tag : {"first", "second"}) {
    NodeProcess node(dir_, tag, {"--data-dir", dir_.string(), "--network", "testnet", "--p2p-addr", kP2PAddr});
    ASSERT_TRUE(node.Started());
    ASSERT_TRUE(node.WaitForErr("Blockchain initialized: ")) << node.Err();
    const std::string line = chainLine(node);
    EXPECT_TRUE(line.starts_with("Blockchain initialized: height=0 tip=")) << line;
    // The tip is 64 hex digits, which is a 32-byte hash.
    EXPECT_EQ(line.size(), std::string("Blockchain initialized: height=0 tip=").size() + 64) << line;
    if (first.empty()) {
      first = line;
    } else {
      EXPECT_EQ(line, first);
    }
    node.Signal(SIGINT);
    ASSERT_EQ(node.WaitExit(), 0) << node.Err();
  }
}

}  // namespace

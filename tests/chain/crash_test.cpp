// Kills a process that is accepting blocks and checks that the store it leaves is
// exactly the store of some prefix of its chain: replaying the surviving blocks
// into a fresh store must give the same records, key for key.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "chain/store_keys.h"
#include "chain_fixture.h"
#include "util/hex.h"

namespace crvn::chain {
namespace {

using Clock = std::chrono::steady_clock;
using testutil::ChainHarness;
using testutil::DumpStore;
using testutil::TempDir;

constexpr auto kDeadline = std::chrono::seconds(60);

// The chain writer on a data directory, its standard output on a pipe. The
// destructor kills it if the test did not.
class Writer {
 public:
  explicit Writer(const std::string& dir) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      execl(CHAIN_WRITER_PATH, CHAIN_WRITER_PATH, dir.c_str(), "100000",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    Kill();
    if (out_ >= 0) close(out_);
  }

  bool Started() const { return pid_ > 0; }

  // Reads "height N" lines until N reaches height; false at the deadline or when
  // the writer's output ends first.
  bool WaitForHeight(uint64_t height) {
    for (auto end = Clock::now() + kDeadline; Clock::now() < end;) {
      for (size_t nl; (nl = buf_.find('\n')) != std::string::npos; buf_.erase(0, nl + 1)) {
        const std::string line = buf_.substr(0, nl);
        if (line.rfind("height ", 0) == 0 && std::stoull(line.substr(7)) >= height) return true;
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char chunk[512];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<size_t>(n));
    }
    return false;
  }

  // SIGKILL and reap; true when the writer died from the signal, not by exiting.
  bool Kill() {
    if (pid_ <= 0) return false;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFSIGNALED(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buf_;
};

struct KillPoint {
  uint64_t afterHeight;  // wait until the writer reports this height
  int delayMicros;       // then let it run on a little before the kill
};

class Crash : public testing::TestWithParam<KillPoint> {};

TEST_P(Crash, SurvivingStoreEqualsAReplayOfItsBlocks) {
  TempDir dir;
  {
    Writer writer(dir.Path());
    ASSERT_TRUE(writer.Started());
    ASSERT_TRUE(writer.WaitForHeight(GetParam().afterHeight));
    std::this_thread::sleep_for(std::chrono::microseconds(GetParam().delayMicros));
    ASSERT_TRUE(writer.Kill()) << "the writer ended before the kill";
  }

  ChainHarness crashed(TestNetParams(), dir.Path());
  const uint64_t tip = crashed.Chain().BestHeight();
  ASSERT_GE(tip, GetParam().afterHeight);
  const Hash32 best = crashed.Chain().BestHash();
  EXPECT_EQ(crashed.Chain().GetBlockHashAtHeight(tip).value(), best);
  EXPECT_EQ(DumpStore(crashed.DB(), "tip").at("tip"), std::string(best.begin(), best.end()));
  EXPECT_FALSE(crashed.Chain().GetBlockHashAtHeight(tip + 1).ok());

  TempDir replayDir;
  ChainHarness replay(TestNetParams(), replayDir.Path());
  for (uint64_t height = 1; height <= tip; ++height) {
    auto block = crashed.Chain().GetBlock(crashed.Chain().GetBlockHashAtHeight(height).value());
    ASSERT_TRUE(block.ok()) << height << ": " << block.error().Message();
    ASSERT_FALSE(replay.Chain().ProcessBlock(*block)) << height;
  }

  for (const char* prefix : {"u/", "ai/", "h/", "tx/", "tip", "b/", "bx/", "bu/", "ua/", "ua-tip"}) {
    EXPECT_TRUE(DumpStore(crashed.DB(), prefix) == DumpStore(replay.DB(), prefix)) << prefix;
  }
  EXPECT_EQ(DumpStore(crashed.DB()).size(), DumpStore(replay.DB()).size());
  // The address index of unspent outputs lists what a scan of the set lists.
  for (const auto& key : {crashed.Miner().hash, testutil::MakeKey(0x07).hash, testutil::MakeKey(0x08).hash}) {
    EXPECT_EQ(crashed.Chain().UTXOSet().GetUTXOsByAddress(key).value(),
              crashed.Chain().UTXOSet().ScanUTXOsByAddress(key).value());
  }
  // The surviving chain is also one the writer can go on from.
  EXPECT_FALSE(crashed.Submit());
}

INSTANTIATE_TEST_SUITE_P(KillPoints, Crash,
                         testing::Values(KillPoint{3, 0}, KillPoint{20, 700}, KillPoint{104, 0},
                                         KillPoint{110, 1500}));

}  // namespace
}  // namespace crvn::chain

// The CPU miner: its threads and extra nonces, start and stop, the end of a
// search when the tip moves, hash crediting, and found blocks.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/base58.h"
#include "mining/cpu_miner.h"
#include "mining_fixture.h"
#include "primitives/merkle.h"

namespace crvn::mining::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A target no hash meets in a test's lifetime: a search on it only ends when
// cancelled.
constexpr uint32_t kUnreachableBits = 0x03000001;

// Polls cond every 10 ms for at most timeout.
template <typename Cond>
bool waitUntil(Cond cond, std::chrono::milliseconds timeout = 10s) {
  // The deadline is computed once, so a slow cond only shortens the remaining polling time.
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last check after the deadline counts a condition that became true during the final sleep.
  return cond();
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Resuming at pos + 1 rather than past the whole match counts overlapping matches as well.
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Records every template request: which thread, which extra nonce, on which tip.
struct Requests {
  struct Call {
    int thread;
    uint64_t extraNonce;
    Hash32 tip;
  };
  // Miner threads add calls from the template source while the test thread reads them, so both
  // sides lock mu.
  std::mutex mu;
  std::vector<Call> calls;

  void Add(Call c) {
    std::lock_guard lock(mu);
    calls.push_back(c);
  }
  // Returns a copy taken under the lock, so callers can iterate without holding mu.
  std::vector<Call> Snapshot() {
    std::lock_guard lock(mu);
    return calls;
  }
  size_t Size() { return Snapshot().size(); }
};

class MinerTest : public ::testing::Test {
 protected:
  void SetUp() override { ::testing::internal::CaptureStderr(); }
  void TearDown() override {
    // The template sources capture this and use requests and mc, so the threads are stopped and
    // joined before those members are destroyed.
    if (miner) {
      miner->Stop();
      miner->Wait();
    }
    // Ends the capture begun in SetUp or renewed by stopAndLog.
    log = ::testing::internal::GetCapturedStderr();
  }
  // Stops the miner, waits for its threads and returns what was logged so far.
  std::string stopAndLog() {
    miner->Stop();
    miner->Wait();
    // Capture is restarted right away so later output, and TearDown's GetCapturedStderr, still
    // have a capture to end.
    log = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    return log;
  }

  void makeMiner(int64_t threads) {
    miner = CpuMiner::NewCpuMiner(mc.Chain(), mc.Pool(), key.priv, threads, nullptr);
  }

  // A source whose templates are real but can never be solved.
  CpuMiner::TemplateSource unsolvable() {
    return [this](int thread, uint64_t extra, std::stop_token stop) -> util::Result<BlockTemplate> {
      // The tip is recorded before the template is built, so a test can tell which chain state
      // each search started from.
      requests.Add({thread, extra, mc.Chain().BestHash()});
      auto t = NewBlockTemplate(&mc.Chain(), &mc.Pool(), key.script, extra, stop);
      // Header and template bits are both replaced, so no nonce solves the template and the search
      // ends only on stop or a new tip.
      if (t) t->Header.Bits = t->Bits = kUnreachableBits;
      return t;
    };
  }

  MiningChain mc{TestNet()};
  TestKey key = chain::testutil::MakeKey(0x21);
  std::unique_ptr<CpuMiner> miner;
  Requests requests;
  std::string log;
};

TEST_F(MinerTest, ThreadCountIsClampedAndThreadsAreNumberedFromZero) {
  const struct {
    int64_t configured;
    int threads;
  } cases[] = {{0, 1}, {-4, 1}, {2, 2}};
  for (const auto& c : cases) {
    makeMiner(c.configured);
    EXPECT_EQ(miner->Threads(), c.threads);
    miner->SetTemplateSource(unsolvable());
    miner->Start();
    // Each thread asks for a template once it runs, so this many requests means every thread has
    // started.
    ASSERT_TRUE(waitUntil([&] { return requests.Size() >= static_cast<size_t>(c.threads); }));
    const std::string out = stopAndLog();
    EXPECT_EQ(count(out, "[miner] starting " + std::to_string(c.threads) + " mining thread(s)"), 1u);
    for (int t = 0; t < c.threads; ++t) {
      EXPECT_EQ(count(out, "[miner] thread " + std::to_string(t) + " started\n"), 1u) << t;
      EXPECT_EQ(count(out, "[miner] thread " + std::to_string(t) + " stopped\n"), 1u) << t;
    }
    // No thread carries the number equal to the count: threads are numbered 0 to count minus 1.
    EXPECT_EQ(count(out, "[miner] thread " + std::to_string(c.threads) + " "), 0u);
    miner.reset();
  }
  // A mistyped huge count is capped instead of starting that many threads.
  for (const int64_t huge : {int64_t{CpuMiner::kMaxThreads} + 1, int64_t{1} << 40}) {
    makeMiner(huge);
    // Both a count one over kMaxThreads and 2^40 end up as kMaxThreads.
    EXPECT_EQ(miner->Threads(), CpuMiner::kMaxThreads) << huge;
    miner.reset();
  }
}

TEST_F(MinerTest, StartAndStopAreIdempotent) {
  makeMiner(2);
  miner->SetTemplateSource(unsolvable());
  miner->Stop();  // before Start: nothing
  EXPECT_FALSE(miner->IsRunning());
  miner->Start();
  // The second Start is ignored: the log below shows one "starting" line and two started threads,
  // not four.
  miner->Start();
  EXPECT_TRUE(miner->IsRunning());
  ASSERT_TRUE(waitUntil([&] { return requests.Size() >= 2; }));
  miner->Stop();
  miner->Stop();
  EXPECT_FALSE(miner->IsRunning());
  const std::string out = stopAndLog();
  EXPECT_EQ(count(out, "[miner] starting 2 mining thread(s)"), 1u);
  EXPECT_EQ(count(out, " started\n"), 2u);
  EXPECT_EQ(count(out, " stopped\n"), 2u);
  // An unsolvable search ends only on stop, so each of the two threads asked for exactly one
  // template.
  EXPECT_EQ(requests.Size(), 2u);  // one search each, ended by the stop

  // A new run begins with fresh counters and its threads start again.
  miner->Start();
  // Read immediately after the restart, the hash total is already back to zero.
  EXPECT_EQ(miner->TotalHashes(), 0);
  // Requests accumulate across runs: reaching 4 means the second run's two threads asked again.
  ASSERT_TRUE(waitUntil([&] { return requests.Size() >= 4; }));
  EXPECT_EQ(count(stopAndLog(), " started\n"), 2u);
}

TEST_F(MinerTest, ExtraNoncesInterleaveAndAFailedBuildKeepsItsNonce) {
  makeMiner(2);
  // Both threads touch failedOnce, so it is guarded by mu.
  std::map<int, bool> failedOnce;
  std::mutex mu;
  miner->SetTemplateSource([&](int thread, uint64_t extra, std::stop_token stop) -> util::Result<BlockTemplate> {
    requests.Add({thread, extra, {}});
    {
      std::lock_guard lock(mu);
      if (!failedOnce[thread]) {
        failedOnce[thread] = true;
        // The first request of each thread fails; the next one builds a real, solvable template.
        return util::Error::New("no template yet");
      }
    }
    return NewBlockTemplate(&mc.Chain(), &mc.Pool(), key.script, extra, stop);
  });
  miner->Start();
  auto perThread = [&] {
    std::map<int, std::vector<uint64_t>> seen;
    for (const auto& c : requests.Snapshot()) seen[c.thread].push_back(c.extraNonce);
    return seen;
  };
  ASSERT_TRUE(waitUntil([&] {
    auto seen = perThread();
    return seen[0].size() >= 5 && seen[1].size() >= 5;
  }));
  const std::string out = stopAndLog();
  for (auto& [thread, nonces] : perThread()) {
    SCOPED_TRACE(thread);
    // A thread's first extra nonce is its own number.
    EXPECT_EQ(nonces[0], static_cast<uint64_t>(thread));
    EXPECT_EQ(nonces[1], static_cast<uint64_t>(thread));  // the failed build is retried as it was
    // After that the nonces step by the thread count, 2: thread 0 uses 0, 0, 2, 4, … and thread 1
    // uses 1, 1, 3, 5, …, so the two never overlap.
    for (size_t i = 2; i < nonces.size(); ++i) EXPECT_EQ(nonces[i], nonces[i - 1] + 2) << i;
  }
  // One failure line per thread, from the first request of each.
  EXPECT_EQ(count(out, "failed to build block template: no template yet"), 2u);
  // The real testnet templates get solved during the wait, so the chain grew and a found block was
  // logged.
  EXPECT_GT(mc.Chain().BestHeight(), 0u);
  EXPECT_NE(out.find("[miner] block "), std::string::npos);
}

TEST_F(MinerTest, AMovedTipEndsTheSearchAndTheNextTemplateBuildsOnIt) {
  makeMiner(1);
  miner->SetTemplateSource(unsolvable());
  miner->Start();
  ASSERT_TRUE(waitUntil([&] { return requests.Size() == 1; }));
  // Waiting 300 ms shows that, with the tip unchanged, nothing makes the thread ask again.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(requests.Size(), 1u);  // nothing else ends an unsolvable search

  // The harness submits its own block, moving the tip under the running search.
  ASSERT_FALSE(mc.H().Submit());  // a block from elsewhere
  ASSERT_TRUE(waitUntil([&] { return requests.Size() >= 2; }, 5s));
  const auto calls = requests.Snapshot();
  // The second request sees the new tip, and with one thread the extra nonce steps from 0 to 1.
  EXPECT_EQ(calls[1].tip, mc.Chain().BestHash());
  EXPECT_EQ(calls[1].extraNonce, 1u);
  stopAndLog();
}

TEST_F(MinerTest, HashesAreCreditedDuringASearchAndTheRateOutlivesStop) {
  makeMiner(1);
  miner->SetTemplateSource(unsolvable());
  miner->Start();
  // A positive rate while the first search is still running shows hashes are credited before any
  // search ends.
  ASSERT_TRUE(waitUntil([&] { return miner->HashRate() > 0; }, 5s));
  EXPECT_GT(miner->TotalHashes(), 0);
  EXPECT_EQ(requests.Size(), 1u);  // still the first search
  stopAndLog();
  const int64_t rate = miner->HashRate();
  std::this_thread::sleep_for(1200ms);
  // The rate is left at its last value after stop rather than decaying toward zero.
  EXPECT_EQ(miner->HashRate(), rate);
}

TEST_F(MinerTest, FoundBlockIsAcceptedAndItsTransactionsLeaveThePool) {
  // Puts the tip at 101, so the miner's block is the one at height 102 read back below.
  ASSERT_FALSE(mc.H().MineEmpty(101));
  const TestKey& owner = mc.H().Miner();
  const primitives::TxRef tx = mc.H().Spend(owner, {mc.H().CoinbaseCoin(1)}, {{100'000, key.script}});
  ASSERT_FALSE(mc.Pool().Add(tx));
  makeMiner(1);
  miner->Start();
  // The pool empties only once a block carrying tx is accepted and its transactions are removed
  // from the pool.
  ASSERT_TRUE(waitUntil([&] { return mc.Pool().Count() == 0 && mc.Chain().BestHeight() > 101; }));
  const std::string out = stopAndLog();
  auto block = mc.Chain().GetBlock(*mc.Chain().GetBlockHashAtHeight(102));
  ASSERT_TRUE(block);
  // The coinbase comes first, paying key.script in its first output, and the pooled tx comes
  // second.
  ASSERT_EQ(block->Txs.size(), 2u);
  EXPECT_EQ(block->Txs[1]->TxID(), tx->TxID());
  EXPECT_EQ(block->Txs[0]->Outputs[0].ScriptPubKey, key.script);
  EXPECT_NE(out.find("[miner] thread 0 found block height=102 hash="), std::string::npos);
  EXPECT_NE(out.find("accepted at height 102"), std::string::npos);
  // The address reported by the miner is the one derived from key's public key with version byte
  // 111.
  EXPECT_EQ(*miner->CoinbaseAddress(), *crypto::PubKeyToAddress(key.pub, 111));
}

TEST_F(MinerTest, GpuRequestLogsTwoLinesAndKeepsTheThreadCount) {
  makeMiner(1);
  miner->SetGPU(true);
  miner->SetTemplateSource(unsolvable());
  miner->Start();
  ASSERT_TRUE(waitUntil([&] { return requests.Size() >= 1; }));
  const std::string out = stopAndLog();
  EXPECT_EQ(count(out, "[miner] --gpu set but this build has no CUDA support \u2014 staying CPU-only\n"), 1u);
  EXPECT_EQ(count(out, "[miner] for GPU mining, build"), 1u);
  // The GPU request changes only the log: one thread still starts.
  EXPECT_EQ(count(out, " started\n"), 1u);
}

TEST_F(MinerTest, KeyWithoutPublicKeyEndsTheThreadAndClearsRunning) {
  const crypto::PrivateKey zero{};
  miner = CpuMiner::NewCpuMiner(mc.Chain(), mc.Pool(), zero, 1, nullptr);
  miner->Start();
  // The thread ends by itself on the derivation failure, and IsRunning turns false without any
  // Stop.
  ASSERT_TRUE(waitUntil([&] { return !miner->IsRunning(); }));
  const std::string out = stopAndLog();
  EXPECT_NE(out.find("[miner] thread 0: failed to derive public key: "), std::string::npos);
  EXPECT_EQ(count(out, "[miner] thread 0 stopped\n"), 1u);
  // No coinbase address is set when the public key could not be derived.
  EXPECT_FALSE(miner->CoinbaseAddress());
}

}  // namespace
}  // namespace crvn::mining::testing

// Block acceptance of blocks of 1,000 signed one-input transactions on mainnet
// rules (each transaction also pays the admin fee), beside the raw one-core
// signature verification rate of libsecp256k1 measured in the same run.

#include <benchmark/benchmark.h>
#include <secp256k1.h>

#include <chrono>

#include "bench/support/bench_chain.h"
#include "chain/validation.h"
#include "crypto/hash.h"
#include "crypto/keys.h"

namespace {

using namespace crvn;
using bench::BenchChain;
using primitives::Block;
using primitives::OutPoint;
using primitives::Transaction;

constexpr int kTxsPerBlock = 1000;
constexpr int kBlocks = 8;  // blocks of 1,000 transactions measured
constexpr int64_t kFee = 10;

// The baseline: one core verifying an already-parsed signature with libsecp256k1.
class RawVerifier {
 public:
  RawVerifier() : ctx_(secp256k1_context_create(SECP256K1_CONTEXT_NONE)) {
    crypto::PrivateKey key;
    key.fill(0x42);
    msg_ = crypto::Hash256(AsBytes("baseline"));
    auto der = *crypto::Sign(key, msg_);
    auto pubBytes = *crypto::PubKeyFromPrivKey(key);
    if (!secp256k1_ec_pubkey_parse(ctx_, &pub_, pubBytes.data(), pubBytes.size()) ||
        !secp256k1_ecdsa_signature_parse_der(ctx_, &sig_, der.data(), der.size())) {
      std::abort();
    }
  }
  ~RawVerifier() { secp256k1_context_destroy(ctx_); }
  RawVerifier(const RawVerifier&) = delete;
  RawVerifier& operator=(const RawVerifier&) = delete;

  bool Verify() const { return secp256k1_ecdsa_verify(ctx_, &sig_, msg_.data(), &pub_) == 1; }

  // Seconds that count verifications take on this thread.
  double Time(int count) const {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(Verify());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  secp256k1_context* ctx_;
  Hash32 msg_;
  secp256k1_pubkey pub_;
  secp256k1_ecdsa_signature sig_;
};

void ProcessBlock_1000SignedTxs(benchmark::State& state) {
  BenchChain fixture(chain::MainNetParams());
  // Coinbases mature after 100 blocks: mine enough to fund every measured block.
  std::vector<Hash32> coinbases;
  for (int i = 0; i < 100 + kBlocks; ++i) {
    fixture.Extend({});
    coinbases.push_back(fixture.Chain().BestHeader().MerkleRoot);  // one tx: root == txid
  }
  // One fan-out transaction per measured block, each with 1,000 outputs.
  std::vector<Transaction> fanOuts;
  const int64_t each = (chain::CalcBlockSubsidy(1, fixture.Chain().Params()) - 2 * kFee) / kTxsPerBlock - kFee;
  for (int b = 0; b < kBlocks; ++b) {
    fanOuts.push_back(fixture.Spend({OutPoint{coinbases[b], 0}}, kTxsPerBlock, each + kFee));
  }
  std::vector<Hash32> fanOutIds;
  for (const auto& tx : fanOuts) fanOutIds.push_back(tx.TxID());
  fixture.Extend(std::move(fanOuts));

  // The one-core baseline is timed beside every block, so both figures see the
  // same machine: this shared machine's speed drifts from minute to minute.
  RawVerifier verifier;
  double baselineSeconds = 0;
  double processSeconds = 0;
  int block = 0;
  for (auto _ : state) {
    state.PauseTiming();
    baselineSeconds += verifier.Time(kTxsPerBlock);
    std::vector<Transaction> txs;
    txs.reserve(kTxsPerBlock);
    for (int i = 0; i < kTxsPerBlock; ++i) {
      txs.push_back(fixture.Spend({OutPoint{fanOutIds[block], static_cast<uint32_t>(i)}}, 1, each));
    }
    Block next = fixture.Next(std::move(txs));
    ++block;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (util::Error err = fixture.Chain().ProcessBlock(next)) {
      state.SkipWithError(err.Message().c_str());
      break;
    }
    processSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double txs = static_cast<double>(state.iterations()) * kTxsPerBlock;
  state.counters["tx/s"] = benchmark::Counter(txs, benchmark::Counter::kIsRate);
  state.counters["one_core_verify/s"] = txs / baselineSeconds;
  // ProcessBlock's rate over the one-core verification rate.
  state.counters["ratio"] = baselineSeconds / processSeconds;
}
BENCHMARK(ProcessBlock_1000SignedTxs)->Iterations(kBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void RawSecp256k1Verify_OneCore(benchmark::State& state) {
  RawVerifier verifier;
  for (auto _ : state) benchmark::DoNotOptimize(verifier.Verify());
  state.counters["verify/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(RawSecp256k1Verify_OneCore)->UseRealTime();
// The same on every core at once: what this machine's cores give in parallel.
BENCHMARK(RawSecp256k1Verify_OneCore)->Name("RawSecp256k1Verify_AllCores")->Threads(2)->UseRealTime();

}  // namespace

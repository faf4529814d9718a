// Block acceptance of blocks of 1,000 signed one-input transactions on mainnet
// rules (each transaction also pays the admin fee), beside the raw one-core
// signature verification rate of libsecp256k1 measured in the same run.

#include <benchmark/benchmark.h>
#include <secp256k1.h>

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

  int block = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Transaction> txs;
    txs.reserve(kTxsPerBlock);
    for (int i = 0; i < kTxsPerBlock; ++i) {
      txs.push_back(fixture.Spend({OutPoint{fanOutIds[block], static_cast<uint32_t>(i)}}, 1, each));
    }
    Block next = fixture.Next(std::move(txs));
    ++block;
    state.ResumeTiming();
    if (util::Error err = fixture.Chain().ProcessBlock(next)) {
      state.SkipWithError(err.Message().c_str());
      break;
    }
  }
  state.counters["tx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kTxsPerBlock,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(ProcessBlock_1000SignedTxs)->Iterations(kBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: one core verifying already-parsed signatures with libsecp256k1.
void RawSecp256k1Verify_OneCore(benchmark::State& state) {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  crypto::PrivateKey key;
  key.fill(0x42);
  Hash32 msg = crypto::Hash256(AsBytes("baseline"));
  auto der = *crypto::Sign(key, msg);
  auto pubBytes = *crypto::PubKeyFromPrivKey(key);
  secp256k1_pubkey pub;
  secp256k1_ecdsa_signature sig;
  if (!secp256k1_ec_pubkey_parse(ctx, &pub, pubBytes.data(), pubBytes.size()) ||
      !secp256k1_ecdsa_signature_parse_der(ctx, &sig, der.data(), der.size())) {
    std::abort();
  }
  for (auto _ : state) benchmark::DoNotOptimize(secp256k1_ecdsa_verify(ctx, &sig, msg.data(), &pub));
  state.counters["verify/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
  secp256k1_context_destroy(ctx);
}
BENCHMARK(RawSecp256k1Verify_OneCore)->UseRealTime();
// The same on every core at once: what this machine's cores give in parallel.
BENCHMARK(RawSecp256k1Verify_OneCore)->Name("RawSecp256k1Verify_AllCores")->Threads(2)->UseRealTime();

}  // namespace

// Block acceptance of blocks of 1,000 signed one-input transactions on mainnet
// rules (each transaction also pays the admin fee), beside the raw one-core
// signature verification rate of libsecp256k1 measured in the same run.

#include <benchmark/benchmark.h>
#include <secp256k1.h>

#include <filesystem>
#include <unistd.h>

#include "chain/blockchain.h"
#include "chain/script.h"
#include "chain/validation.h"
#include "consensus/pow.h"
#include "crypto/hash.h"
#include "crypto/keys.h"
#include "primitives/coinbase.h"
#include "primitives/merkle.h"
#include "primitives/p2pkh.h"
#include "storage/engine_db.h"

namespace {

using namespace crvn;
using primitives::Block;
using primitives::OutPoint;
using primitives::Transaction;

constexpr int kTxsPerBlock = 1000;
constexpr int kBlocks = 8;  // blocks of 1,000 transactions measured
constexpr int64_t kFee = 10;

// A mainnet chain in a temporary directory, with one key that receives every
// coinbase and owns every output the benchmark spends.
class BenchChain {
 public:
  BenchChain() : dir_(std::filesystem::temp_directory_path() / ("crvn-bench-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    db_ = std::move(*storage::OpenEngine(dir_.string()));
    params_ = chain::MainNetParams();
    bc_ = std::move(*chain::Blockchain::NewBlockchain(params_, *db_));
    key_.fill(0x42);
    pub_ = *crypto::PubKeyFromPrivKey(key_);
    lock_ = primitives::P2PKHScript(crypto::Hash160(pub_));
    admin_ = params_.AdminScript();
  }
  ~BenchChain() {
    bc_.reset();
    (void)db_->Close();
    std::filesystem::remove_all(dir_);
  }

  // Mines and accepts a block on the tip holding a coinbase and txs.
  void Extend(std::vector<Transaction> txs) {
    Block block = Next(std::move(txs));
    if (util::Error err = bc_->ProcessBlock(block)) std::abort();
  }

  Block Next(std::vector<Transaction> txs) {
    const auto tip = bc_->BestHeader();
    const uint64_t height = tip.Height + 1;
    Transaction coinbase = primitives::NewCoinbaseTx(
        height, chain::CalcBlockSubsidy(height, params_) - kFee, lock_, 0);
    coinbase.Outputs.push_back({kFee, admin_});
    Block block;
    block.Txs.push_back(std::make_shared<Transaction>(std::move(coinbase)));
    for (auto& tx : txs) block.Txs.push_back(std::make_shared<Transaction>(std::move(tx)));
    block.Header.PreviousHash = tip.Hash();
    block.Header.MerkleRoot = primitives::CalcMerkleRoot(block.Txs);
    block.Header.Timestamp = tip.Timestamp + 1;
    block.Header.Bits = *bc_->CalcNextBits();
    block.Header.Height = height;
    std::stop_source never;
    consensus::MineBlock(never.get_token(), block.Header);
    return block;
  }

  // A transaction spending each of ins (worth inValue each) into outputs of value
  // each to our key, plus the admin fee; every input signed.
  Transaction Spend(const std::vector<OutPoint>& ins, int outputs, int64_t value) const {
    Transaction tx;
    for (const auto& op : ins) tx.Inputs.push_back({op, {}, 0xFFFFFFFF});
    for (int i = 0; i < outputs; ++i) tx.Outputs.push_back({value, lock_});
    tx.Outputs.push_back({kFee, admin_});
    for (size_t i = 0; i < tx.Inputs.size(); ++i) {
      auto sig = crypto::Sign(key_, chain::CalcSigHash(tx, i, lock_));
      tx.Inputs[i].ScriptSig = chain::BuildP2PKHScriptSig(*sig, pub_);
    }
    return tx;
  }

  chain::Blockchain& Chain() { return *bc_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<storage::EngineDB> db_;
  chain::ChainParams params_;
  std::unique_ptr<chain::Blockchain> bc_;
  crypto::PrivateKey key_;
  crypto::PublicKey pub_;
  Bytes lock_;
  Bytes admin_;
};

void ProcessBlock_1000SignedTxs(benchmark::State& state) {
  BenchChain chain;
  // Coinbases mature after 100 blocks: mine enough to fund every measured block.
  std::vector<Hash32> coinbases;
  for (int i = 0; i < 100 + kBlocks; ++i) {
    chain.Extend({});
    coinbases.push_back(chain.Chain().BestHeader().MerkleRoot);  // one tx: root == txid
  }
  // One fan-out transaction per measured block, each with 1,000 outputs.
  std::vector<Transaction> fanOuts;
  const int64_t each = (chain::CalcBlockSubsidy(1, chain.Chain().Params()) - 2 * kFee) / kTxsPerBlock - kFee;
  for (int b = 0; b < kBlocks; ++b) {
    fanOuts.push_back(chain.Spend({OutPoint{coinbases[b], 0}}, kTxsPerBlock, each + kFee));
  }
  std::vector<Hash32> fanOutIds;
  for (const auto& tx : fanOuts) fanOutIds.push_back(tx.TxID());
  chain.Extend(std::move(fanOuts));

  int block = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Transaction> txs;
    txs.reserve(kTxsPerBlock);
    for (int i = 0; i < kTxsPerBlock; ++i) {
      txs.push_back(chain.Spend({OutPoint{fanOutIds[block], static_cast<uint32_t>(i)}}, 1, each));
    }
    Block next = chain.Next(std::move(txs));
    ++block;
    state.ResumeTiming();
    if (util::Error err = chain.Chain().ProcessBlock(next)) {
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

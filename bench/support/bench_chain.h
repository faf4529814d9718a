#pragma once
// A chain in a temporary directory for benchmarks, with one key that receives
// every coinbase and owns every output the benchmark spends.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chain/blockchain.h"
#include "crypto/keys.h"
#include "primitives/block.h"
#include "storage/engine_db.h"

namespace crvn::bench {

class BenchChain {
 public:
  // A fresh chain of params' network in its own temporary directory.
  explicit BenchChain(const chain::ChainParams& params);
  ~BenchChain();
  BenchChain(const BenchChain&) = delete;
  BenchChain& operator=(const BenchChain&) = delete;

  // A mined block on the tip holding a coinbase (with the admin output where the
  // network charges one) and txs; not submitted.
  primitives::Block Next(std::vector<primitives::Transaction> txs);

  // Builds, mines and accepts the next block; aborts on failure.
  primitives::Block Extend(std::vector<primitives::Transaction> txs);

  // A transaction spending each of ins into `outputs` outputs of `value` to our key,
  // plus the admin fee where the network charges one; every input signed.
  primitives::Transaction Spend(const std::vector<primitives::OutPoint>& ins, int outputs,
                                int64_t value) const;

  chain::Blockchain& Chain() { return *bc_; }
  storage::EngineDB& DB() { return *db_; }
  chain::ChainParams& Params() { return params_; }
  int64_t AdminFee() const { return admin_.empty() ? 0 : params_.AdminFeeAtoms; }

 private:
  std::filesystem::path dir_;
  chain::ChainParams params_;
  std::unique_ptr<storage::EngineDB> db_;
  std::unique_ptr<chain::Blockchain> bc_;
  crypto::PrivateKey key_;
  crypto::PublicKey pub_;
  Bytes lock_;
  Bytes admin_;
};

}  // namespace crvn::bench

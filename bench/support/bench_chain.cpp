/*
 * Keeps a throwaway chain on disk and makes mined blocks and signed spends for benchmarks. The
 * constructor opens a storage engine in a fresh temporary directory, builds the blockchain on it,
 * and derives one key from bytes of 0x42, along with its public key and its P2PKH lock. Next pays
 * the subsidy minus the admin fee to that lock in a coinbase, adds the given transactions and
 * mines a header on the current tip; Extend also submits it. The destructor releases the chain
 * before closing the database and deleting the directory.
 */
#include "bench/support/bench_chain.h"

#include <atomic>
#include <cstdlib>
#include <stop_token>
#include <unistd.h>

#include "chain/script.h"
#include "chain/validation.h"
#include "consensus/pow.h"
#include "crypto/hash.h"
#include "primitives/coinbase.h"
#include "primitives/merkle.h"
#include "primitives/p2pkh.h"

namespace crvn::bench {

using primitives::Block;
using primitives::Transaction;

namespace {

// The process id and a counter shared by all chains in the process keep each directory distinct; a
// leftover of that name is removed first.
std::filesystem::path freshDir() {
  static std::atomic<int> counter{0};
  auto dir = std::filesystem::temp_directory_path() /
             ("crvn-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

BenchChain::BenchChain(const chain::ChainParams& params) : dir_(freshDir()), params_(params) {
  auto db = storage::OpenEngine(dir_.string());
  if (!db) std::abort();
  db_ = std::move(*db);
  auto bc = chain::Blockchain::NewBlockchain(params_, *db_);
  if (!bc) std::abort();
  bc_ = std::move(*bc);
  key_.fill(0x42);
  pub_ = *crypto::PubKeyFromPrivKey(key_);
  lock_ = primitives::P2PKHScript(crypto::Hash160(pub_));
  admin_ = params_.AdminScript();
}

BenchChain::~BenchChain() {
  // The chain is released first because it was built on db_.
  bc_.reset();
  (void)db_->Close();
  std::filesystem::remove_all(dir_);
}

Block BenchChain::Next(std::vector<Transaction> txs) {
  const auto tip = bc_->BestHeader();
  const uint64_t height = tip.Height + 1;
  Transaction coinbase = primitives::NewCoinbaseTx(
      height, chain::CalcBlockSubsidy(height, params_) - AdminFee(), lock_, 0);
  if (!admin_.empty()) coinbase.Outputs.push_back({AdminFee(), admin_});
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

Block BenchChain::Extend(std::vector<Transaction> txs) {
  Block block = Next(std::move(txs));
  if (util::Error err = bc_->ProcessBlock(block)) std::abort();
  return block;
}

Transaction BenchChain::Spend(const std::vector<primitives::OutPoint>& ins, int outputs,
                              int64_t value) const {
  Transaction tx;
  for (const auto& op : ins) tx.Inputs.push_back({op, {}, 0xFFFFFFFF});
  for (int i = 0; i < outputs; ++i) tx.Outputs.push_back({value, lock_});
  if (!admin_.empty()) tx.Outputs.push_back({AdminFee(), admin_});
  for (size_t i = 0; i < tx.Inputs.size(); ++i) {
    // Each input's sighash takes lock_ as the spent script, so ins should be outputs paying that
    // lock.
    auto sig = crypto::Sign(key_, chain::CalcSigHash(tx, i, lock_));
    tx.Inputs[i].ScriptSig = chain::BuildP2PKHScriptSig(*sig, pub_);
  }
  return tx;
}

}  // namespace crvn::bench

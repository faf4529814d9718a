#pragma once
// A chain over a real store in a temporary directory, and helpers to build, mine,
// sign and submit blocks on its tip. Used by the chain tests and by the chain
// writer program, so it does not depend on GoogleTest.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain/blockchain.h"
#include "chain/params.h"
#include "crypto/keys.h"
#include "primitives/block.h"
#include "storage/engine_db.h"
#include "util/bytes.h"

namespace crvn::chain::testutil {

// A fresh temporary directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A deterministic key (private key filled with seed) and its P2PKH script.
struct TestKey {
  crypto::PrivateKey priv{};
  crypto::PublicKey pub{};
  Hash20 hash{};
  Bytes script;
};
TestKey MakeKey(uint8_t seed);

// An output a test key can spend: where it is and its value.
struct Coin {
  primitives::OutPoint outPoint;
  int64_t value = 0;
};

// Every key and value of the store under prefix ("" for the whole store), as text.
using Dump = std::map<std::string, std::string>;
Dump DumpStore(storage::DB& db, std::string_view prefix = "");

// What a test block holds beyond the defaults of ChainHarness::BuildOn.
struct BlockRecipe {
  std::vector<primitives::TxRef> txs;
  Bytes payee;  // the coinbase's main output; the miner when empty
  uint64_t extraNonce = 0;
  std::optional<int64_t> timestamp;
  std::optional<uint32_t> bits;

  BlockRecipe& Txs(std::vector<primitives::TxRef> v) {
    txs = std::move(v);
    return *this;
  }
  BlockRecipe& Payee(Bytes script) {
    payee = std::move(script);
    return *this;
  }
  BlockRecipe& ExtraNonce(uint64_t n) {
    extraNonce = n;
    return *this;
  }
  BlockRecipe& Timestamp(int64_t t) {
    timestamp = t;
    return *this;
  }
  BlockRecipe& Bits(uint32_t b) {
    bits = b;
    return *this;
  }
};

// The store, the chain over a private copy of the parameters and a miner key.
class ChainHarness {
 public:
  // Opens (creating if needed) the store in dir and the chain on it. Aborts the
  // process with a message when either fails: every caller needs both.
  ChainHarness(const ChainParams& params, const std::string& dir);
  ~ChainHarness();

  Blockchain& Chain() { return *chain_; }
  storage::EngineDB& DB() { return *db_; }
  ChainParams& Params() { return params_; }
  const TestKey& Miner() const { return miner_; }

  // The coinbase of a block at height: the subsidy less the admin fee to payee
  // (the miner when empty), plus the admin output when the network has one.
  primitives::TxRef Coinbase(uint64_t height, ByteSpan payee = {}, uint64_t extraNonce = 0) const;

  // A block on parent holding the coinbase (see Coinbase) and shape's txs, with
  // the merkle root set, timestamp parent + 1 unless given, bits as given or the
  // chain's next bits, then mined.
  primitives::Block BuildOn(const primitives::BlockHeader& parent, const BlockRecipe& shape);
  primitives::Block NextBlock(const BlockRecipe& shape = {}) {
    return BuildOn(chain_->BestHeader(), shape);
  }

  // Builds the next block and submits it; returns ProcessBlock's error.
  util::Error Submit(const BlockRecipe& shape = {});

  // Submits count coinbase-only blocks; returns the first error.
  util::Error MineEmpty(int count);

  // The miner's coinbase output of the block at height (its first output).
  Coin CoinbaseCoin(uint64_t height);

  // A transaction spending coins owned by key to outputs, with the admin output
  // appended when the network has one, every input signed by key.
  primitives::TxRef Spend(const TestKey& key, const std::vector<Coin>& coins,
                          std::vector<primitives::TxOutput> outputs) const;

 private:
  ChainParams params_;
  std::unique_ptr<storage::EngineDB> db_;
  std::unique_ptr<Blockchain> chain_;
  TestKey miner_;
};

// The part of a store that the main chain alone decides: UTXO set, undo records,
// transaction, address and height indexes, and the tip record.
Dump ChainStateDump(storage::DB& db);

// Replays the main chain of chain (its blocks from height 1 up) into a fresh store
// in dir and returns that store's ChainStateDump; an empty dump when a block is
// refused. A store equal to it is consistent with its own main chain.
Dump ReplayedChainState(Blockchain& chain, const std::string& dir);

// Sets the merkle root from the block's transactions and mines the header.
void Seal(primitives::Block& block);

}  // namespace crvn::chain::testutil

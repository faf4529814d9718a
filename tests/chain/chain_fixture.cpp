/*
 * Builds and drives a chain over a real store in a temporary directory. ChainHarness opens the
 * store and then the chain on it, and tears them down in reverse order. BuildOn puts a coinbase
 * and a recipe's transactions on a parent header, Seal sets the merkle root and mines the header,
 * and Submit hands the block to ProcessBlock. Spend appends the admin output before signing, so
 * every signature covers the final outputs. The dump helpers read stores back as ordered string
 * maps for exact comparison, and setup failures abort through die.
 */
#include "chain_fixture.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <stop_token>

#include "chain/script.h"
#include "chain/store_keys.h"
#include "chain/validation.h"
#include "consensus/pow.h"
#include "crypto/hash.h"
#include "primitives/coinbase.h"
#include "primitives/merkle.h"
#include "primitives/p2pkh.h"

namespace crvn::chain::testutil {

using primitives::Block;
using primitives::BlockHeader;
using primitives::Transaction;
using primitives::TxOutput;
using primitives::TxRef;

namespace {

// Used where a failure leaves nothing to test: it prints the reason and aborts instead of
// returning an error.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "chain fixture: %s\n", what.c_str());
  std::abort();
}

}  // namespace

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "crvn-chain-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in tmpl in place, so tmpl holds the created directory's path
  // afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// The same seed always gives the same key, because the private key is the seed byte repeated. A
// key the library rejects aborts.
TestKey MakeKey(uint8_t seed) {
  TestKey k;
  k.priv.fill(seed);
  auto pub = crypto::PubKeyFromPrivKey(k.priv);
  if (!pub) die(pub.error().Message());
  k.pub = *pub;
  k.hash = crypto::Hash160(k.pub);
  k.script = primitives::P2PKHScript(k.hash);
  return k;
}

Dump DumpStore(storage::DB& db, std::string_view prefix) {
  Dump out;
  // The callback returns an empty Error to keep iterating. Keys and values are copied byte for
  // byte, so binary keys survive.
  util::Error err = db.ForEachWithPrefix(AsBytes(prefix), [&](ByteSpan key, ByteSpan value) {
    out.emplace(std::string(key.begin(), key.end()), std::string(value.begin(), value.end()));
    return util::Error();
  });
  if (err) die("dump: " + err.Message());
  return out;
}

ChainHarness::ChainHarness(const ChainParams& params, const std::string& dir)
    : params_(params), miner_(MakeKey(0x42)) {
  auto db = storage::OpenEngine(dir);
  if (!db) die(db.error().Message());
  db_ = std::move(*db);
  auto chain = Blockchain::NewBlockchain(params_, *db_);
  if (!chain) die(chain.error().Message());
  chain_ = std::move(*chain);
}

// The chain is released before the store is closed, and any error from Close is ignored.
ChainHarness::~ChainHarness() {
  chain_.reset();
  if (db_) (void)db_->Close();
}

TxRef ChainHarness::Coinbase(uint64_t height, ByteSpan payee, uint64_t extraNonce) const {
  const Bytes admin = params_.AdminScript();
  // Example: with subsidy S and admin fee F, the main output gets S - F and the admin output F, so
  // the coinbase still totals S. Without an admin script the fee is 0.
  const int64_t fee = admin.empty() ? 0 : params_.AdminFeeAtoms;
  Transaction tx =
      primitives::NewCoinbaseTx(height, CalcBlockSubsidy(height, params_) - fee,
                                payee.empty() ? ByteSpan(miner_.script) : payee, extraNonce);
  if (!admin.empty()) tx.Outputs.push_back(TxOutput{fee, admin});
  return std::make_shared<const Transaction>(std::move(tx));
}

void Seal(Block& block) {
  // The merkle root must be set before mining, because it is part of the hashed header. A default
  // stop_token never asks for a stop.
  block.Header.MerkleRoot = primitives::CalcMerkleRoot(block.Txs);
  if (!consensus::MineBlock(std::stop_token(), block.Header)) die("mining failed");
}

Block ChainHarness::BuildOn(const BlockHeader& parent, const BlockRecipe& shape) {
  Block block;
  block.Header.PreviousHash = parent.Hash();
  block.Header.Height = parent.Height + 1;
  block.Header.Timestamp = shape.timestamp.value_or(parent.Timestamp + 1);
  if (shape.bits) {
    block.Header.Bits = *shape.bits;
  } else {
    // CalcNextBits takes no parent, so the bits come from the chain's own state, not from parent.
    // A branch built away from the tip can fix them through the recipe.
    auto next = chain_->CalcNextBits();
    if (!next) die(next.error().Message());
    block.Header.Bits = *next;
  }
  block.Txs.push_back(Coinbase(block.Header.Height, shape.payee, shape.extraNonce));
  block.Txs.insert(block.Txs.end(), shape.txs.begin(), shape.txs.end());
  Seal(block);
  return block;
}

util::Error ChainHarness::Submit(const BlockRecipe& shape) {
  return chain_->ProcessBlock(NextBlock(shape));
}

util::Error ChainHarness::MineEmpty(int count) {
  for (int i = 0; i < count; ++i) {
    // Stops at the first refused block, so later blocks are never built on a failed one.
    if (util::Error err = Submit()) return err;
  }
  return {};
}

Coin ChainHarness::CoinbaseCoin(uint64_t height) {
  auto hash = chain_->GetBlockHashAtHeight(height);
  if (!hash) die(hash.error().Message());
  auto block = chain_->GetBlock(*hash);
  if (!block) die(block.error().Message());
  const TxRef& cb = block->Txs.at(0);
  // Output 0 is the coinbase's main output, which pays the miner only when that block's payee was
  // empty.
  return Coin{{cb->TxID(), 0}, cb->Outputs.at(0).Value};
}

TxRef ChainHarness::Spend(const TestKey& key, const std::vector<Coin>& coins,
                          std::vector<TxOutput> outputs) const {
  Transaction tx;
  // Inputs start with empty scripts, which are filled by the signing loop below.
  for (const Coin& c : coins) tx.Inputs.push_back({c.outPoint, {}, 0xFFFFFFFF});
  tx.Outputs = std::move(outputs);
  const Bytes admin = params_.AdminScript();
  if (!admin.empty()) tx.Outputs.push_back(TxOutput{params_.AdminFeeAtoms, admin});
  for (size_t i = 0; i < tx.Inputs.size(); ++i) {
    // Each input is signed against key.script, so every coin must be an output to key's P2PKH
    // script.
    auto sig = crypto::Sign(key.priv, CalcSigHash(tx, i, key.script));
    if (!sig) die(sig.error().Message());
    tx.Inputs[i].ScriptSig = BuildP2PKHScriptSig(*sig, key.pub);
  }
  return std::make_shared<const Transaction>(std::move(tx));
}

Dump ChainStateDump(storage::DB& db) {
  Dump state;
  // Block bodies and records under other prefixes are left out, so a store that also holds
  // side-branch blocks can still equal a replay of its main chain. merge keeps the first value for
  // a repeated key.
  for (const char* prefix : {"u/", "bu/", "tx/", "ai/", "h/", "tip", "ua/", "ua-tip"}) {
    state.merge(DumpStore(db, prefix));
  }
  return state;
}

Dump ReplayedChainState(Blockchain& chain, const std::string& dir) {
  // dir must be fresh: the replay harness writes its own genesis, which is why the loop starts at
  // height 1.
  ChainHarness replay(chain.Params(), dir);
  for (uint64_t height = 1; height <= chain.BestHeight(); ++height) {
    auto hash = chain.GetBlockHashAtHeight(height);
    if (!hash) return {};
    auto block = chain.GetBlock(*hash);
    // An empty dump signals failure, since a successful replay always holds at least the tip
    // record.
    if (!block || replay.Chain().ProcessBlock(*block)) return {};
  }
  return ChainStateDump(replay.DB());
}

}  // namespace crvn::chain::testutil

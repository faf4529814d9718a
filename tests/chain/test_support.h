#pragma once
// Helpers shared by the chain tests: an in-memory unspent-output view, a batch
// that records what it is asked to do, fixed keys, and transaction builders.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "chain/script.h"
#include "chain/utxo.h"
#include "consensus/pow.h"
#include "crypto/hash.h"
#include "crypto/keys.h"
#include "primitives/block.h"
#include "primitives/merkle.h"
#include "primitives/p2pkh.h"
#include "storage/db.h"

namespace crvn::chain::support {

// Unspent outputs held in a map, as validation reads them.
class MapView : public UTXOView {
 public:
  std::optional<UTXO> Get(const primitives::OutPoint& op) const override {
    auto it = utxos_.find({op.TxID, op.Index});
    if (it == utxos_.end()) return std::nullopt;
    return it->second;
  }

  // Stores u under its own txid and index.
  void Add(const UTXO& u) { utxos_[{u.TxID, u.Index}] = u; }

 private:
  std::map<std::pair<Hash32, uint32_t>, UTXO> utxos_;
};

struct BatchOp {
  enum Kind { kPut, kDelete };
  Kind kind;
  Bytes key;
  Bytes value;  // empty for a delete
};

// A batch that only logs its operations, in the order they were queued.
class RecordingBatch : public storage::Batch {
 public:
  void Delete(ByteSpan key) override { ops.push_back({BatchOp::kDelete, {key.begin(), key.end()}, {}}); }
  void Put(ByteSpan key, ByteSpan value) override {
    ops.push_back({BatchOp::kPut, {key.begin(), key.end()}, {value.begin(), value.end()}});
  }
  util::Error Write() override { return {}; }

  std::vector<BatchOp> ops;
};

// A store that fails every operation, for code that must not touch the store.
class NoStore : public storage::DB {
 public:
  util::Error Close() override { return {}; }
  util::Error Delete(ByteSpan) override { return fail(); }
  util::Error ForEachWithPrefix(ByteSpan, const storage::PrefixFn&) override { return fail(); }
  util::Result<Bytes> Get(ByteSpan) override { return fail(); }
  util::Result<bool> Has(ByteSpan) override { return fail(); }
  std::unique_ptr<storage::Batch> NewBatch() override { return std::make_unique<RecordingBatch>(); }
  util::Error Put(ByteSpan, ByteSpan) override { return fail(); }

 private:
  static util::Error fail() { return util::Error::New("no store in this test"); }
};

// A fixed key pair with its P2PKH locking script.
struct TestKey {
  crypto::PrivateKey priv{};
  crypto::PublicKey pub{};
  Hash20 hash{};
  Bytes script;

  // The key whose 32 private-key bytes are all seed (seed must not be 0).
  static TestKey FromSeed(uint8_t seed) {
    TestKey k;
    k.priv.fill(seed);
    k.pub = *crypto::PubKeyFromPrivKey(k.priv);
    k.hash = crypto::Hash160(k.pub);
    k.script = primitives::P2PKHScript(k.hash);
    return k;
  }
};

// A hash whose every byte is b; distinct small values give distinct txids.
inline Hash32 FilledHash(uint8_t b) {
  Hash32 h;
  h.fill(b);
  return h;
}

// Signs input idx of tx as a spend of key's P2PKH output; call it after the
// transaction's other fields are final.
inline void SignInput(primitives::Transaction& tx, size_t idx, const TestKey& key) {
  auto sig = crypto::Sign(key.priv, CalcSigHash(tx, idx, key.script));
  tx.Inputs[idx].ScriptSig = BuildP2PKHScriptSig(*sig, key.pub);
}

// An unlocking script of key whose well-formed signature commits to another hash,
// so it fails only at the signature check.
inline Bytes WrongSignature(const TestKey& key) {
  auto sig = crypto::Sign(key.priv, Hash32{});
  return BuildP2PKHScriptSig(*sig, key.pub);
}

// An unsigned transaction spending ins into outs.
inline primitives::Transaction NewTx(const std::vector<primitives::OutPoint>& ins,
                                     std::vector<primitives::TxOutput> outs) {
  primitives::Transaction tx;
  for (const auto& op : ins) tx.Inputs.push_back({op, {}, 0xFFFFFFFF});
  tx.Outputs = std::move(outs);
  return tx;
}

inline primitives::TxRef Ref(primitives::Transaction tx) {
  return std::make_shared<const primitives::Transaction>(std::move(tx));
}

// Sets the merkle root over the block's transactions and searches a nonce that
// meets the header's bits; the bits must be easy (0x207fffff takes a few hashes).
inline void SealBlock(primitives::Block& block) {
  block.Header.MerkleRoot = primitives::CalcMerkleRoot(block.Txs);
  consensus::MineBlock(std::stop_token{}, block.Header);
}

}  // namespace crvn::chain::support

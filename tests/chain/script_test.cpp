/*
 * Tests the P2PKH check that runs an unlocking script against a locking script for one input of a
 * transaction. A fixture signs input 0 of a fixed transaction with a fixed key. The tests then
 * change committed fields or corrupt the scriptSig and compare the error text that ExecuteScript
 * returns. An empty message means the input passes. The last test covers readDataPush, which
 * returns the pushed bytes and the number of bytes consumed.
 */
#include "chain/script.h"

#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "crypto/keys.h"
#include "primitives/p2pkh.h"

namespace crvn::chain {
namespace {

using primitives::Transaction;

// A two-input, two-output transaction whose first input spends a P2PKH output of
// a fixed key, signed the way the node signs.
class P2PKHSpend : public testing::Test {
 protected:
  // Input 1 stays unsigned. Only input 0 is checked against lock_.
  void SetUp() override {
    key_.fill(0x11);
    pub_ = *crypto::PubKeyFromPrivKey(key_);
    lock_ = primitives::P2PKHScript(crypto::Hash160(pub_));
    tx_.Inputs.resize(2);
    tx_.Inputs[0].PreviousOutput = {Hash32{1}, 0};
    tx_.Inputs[1].PreviousOutput = {Hash32{2}, 3};
    tx_.Outputs = {{1000, lock_}, {10, Bytes{0x51}}};
    // Signing comes last, so the signature hash covers the final outputs and outpoints.
    tx_.Inputs[0].ScriptSig = sign(tx_, 0);
  }

  // Signs the hash of tx for input idx computed with lock_ as that input's script, then wraps the
  // signature and key as a scriptSig.
  Bytes sign(const Transaction& tx, size_t idx) const {
    auto sig = crypto::Sign(key_, CalcSigHash(tx, idx, lock_));
    return BuildP2PKHScriptSig(*sig, pub_);
  }

  // Message is empty when the script passes.
  std::string check(const Transaction& tx) const {
    return ExecuteScript(tx.Inputs[0].ScriptSig, lock_, tx, 0).Message();
  }

  crypto::PrivateKey key_;
  crypto::PublicKey pub_;
  Bytes lock_;
  Transaction tx_;
};

TEST_F(P2PKHSpend, SignedInputPasses) { EXPECT_EQ(check(tx_), ""); }

// Each case changes a copy of the signed transaction. Every field the signature hash commits to
// makes the old signature invalid.
TEST_F(P2PKHSpend, AnyCommittedChangeBreaksTheSignature) {
  struct Case {
    const char* name;
    void (*change)(Transaction&);
    bool breaks;
  };
  const Case cases[] = {
      {"output value", [](Transaction& t) { t.Outputs[1].Value++; }, true},
      {"output script", [](Transaction& t) { t.Outputs[1].ScriptPubKey.push_back(0); }, true},
      {"other outpoint", [](Transaction& t) { t.Inputs[1].PreviousOutput.Index++; }, true},
      {"own sequence", [](Transaction& t) { t.Inputs[0].Sequence--; }, true},
      {"version", [](Transaction& t) { t.Version = 2; }, true},
      {"lock time", [](Transaction& t) { t.LockTime = 9; }, true},
      {"added output", [](Transaction& t) { t.Outputs.push_back({1, {}}); }, true},
      {"other input's scriptSig", [](Transaction& t) { t.Inputs[1].ScriptSig = {1, 2, 3}; }, false},
  };
  // A fresh copy per case keeps the changes from adding up.
  for (const auto& c : cases) {
    Transaction changed = tx_;
    c.change(changed);
    EXPECT_EQ(check(changed), c.breaks ? "invalid signature" : "") << c.name;
  }
}

TEST_F(P2PKHSpend, EachInputHasItsOwnSignatureHash) {
  EXPECT_NE(CalcSigHash(tx_, 0, lock_), CalcSigHash(tx_, 1, lock_));
  // The public and lower-case forms give the same hash for a valid index.
  EXPECT_EQ(CalcSigHash(tx_, 0, lock_), calcSigHash(tx_, 0, lock_));
  // An index naming no input gives every input the empty script; still no failure.
  EXPECT_NE(CalcSigHash(tx_, 7, lock_), CalcSigHash(tx_, 0, lock_));
}

TEST_F(P2PKHSpend, MalformedUnlockingScripts) {
  const Bytes& good = tx_.Inputs[0].ScriptSig;
  // good[0] is the length byte of the direct signature push, so the signature occupies
  // good[1..sigLen], and its last byte good[sigLen] is the sighash type.
  const size_t sigLen = good[0];
  Bytes sig(good.begin() + 1, good.begin() + 1 + sigLen);
  // The same signature is pushed with the one-byte-length OP_PUSHDATA1 form, followed by a direct
  // 33-byte key push. This is expected to pass.
  Bytes pushData1 = {0x4c, static_cast<uint8_t>(sigLen)};
  pushData1.insert(pushData1.end(), sig.begin(), sig.end());
  pushData1.push_back(33);
  pushData1.insert(pushData1.end(), pub_.begin(), pub_.end());
  Bytes trailing = good;
  trailing.push_back(0xff);
  // A well-formed 65-byte key push is rejected for its size before any hashing.
  Bytes longKey = {static_cast<uint8_t>(sigLen)};
  longKey.insert(longKey.end(), sig.begin(), sig.end());
  longKey.push_back(65);
  longKey.resize(longKey.size() + 65, 0x04);
  // The key hash check comes before the signature length check, so this reports a mismatch, not a
  // short signature.
  Bytes otherKey = {0x01, 0x01, 33};
  otherKey.resize(otherKey.size() + 33, 0x02);  // wrong key hash, and a short signature
  // The real key with a one-byte signature reaches the signature length check.
  Bytes shortSig = {0x01, 0x01, 33};
  shortSig.insert(shortSig.end(), pub_.begin(), pub_.end());
  Bytes wrongType = good;
  // Replaces the signature's sighash type byte.
  wrongType[sigLen] = 0x81;

  struct Case {
    const char* name;
    Bytes scriptSig;
    std::string error;
  };
  // The text after "invalid P2PKH scriptSig:" names which push failed, the signature or the public
  // key.
  const Case cases[] = {
      {"empty", {}, "invalid P2PKH scriptSig: sig push: script: unexpected end of data"},
      {"opcode 0", {0x00}, "invalid P2PKH scriptSig: sig push: script: unsupported opcode 0x00 at offset 0"},
      {"pushdata1 alone", {0x4c}, "invalid P2PKH scriptSig: sig push: OP_PUSHDATA1: missing length byte"},
      {"pushdata2 short", {0x4d, 0x01}, "invalid P2PKH scriptSig: sig push: OP_PUSHDATA2: missing length bytes"},
      {"push overflows", {0x05, 1, 2}, "invalid P2PKH scriptSig: sig push: script: push overflows script boundary (need 5 bytes)"},
      {"no key push", {0x01, 0x01}, "invalid P2PKH scriptSig: pubkey push: script: unexpected end of data"},
      {"key opcode", {0x01, 0x01, 0x4e}, "invalid P2PKH scriptSig: pubkey push: script: unsupported opcode 0x4e at offset 2"},
      {"65-byte key", longKey, "invalid P2PKH scriptSig: expected 33-byte compressed pubkey, got 65 bytes"},
      {"other key", otherKey, "pubkey hash mismatch"},
      {"one-byte signature", shortSig, "signature too short"},
      {"sighash type", wrongType, "unsupported sighash type 0x81"},
      {"pushdata1 signature", pushData1, ""},
      {"bytes after the key", trailing, ""},
  };
  for (const auto& c : cases) {
    Transaction tx = tx_;
    tx.Inputs[0].ScriptSig = c.scriptSig;
    EXPECT_EQ(check(tx), c.error) << c.name;
  }
}

// A lock that differs from the exact template sets no condition: ExecuteScript reports no error
// even with an empty scriptSig. executeP2PKH still checks the scriptSig.
TEST_F(P2PKHSpend, NonTemplateLockSetsNoCondition) {
  Bytes longer = lock_;
  longer.push_back(0x00);
  EXPECT_FALSE(ExecuteScript({}, longer, tx_, 0));
  EXPECT_EQ(executeP2PKH({}, lock_, tx_, 0).Message(),
            "invalid P2PKH scriptSig: sig push: script: unexpected end of data");
}

// At offset 0, 0x4d reads a little-endian two-byte length 0x0002 and takes 2 data bytes, consuming
// 1+2+2=5. At offset 5, a direct push of 2 consumes 1+2=3.
TEST(ReadDataPush, FormsAndConsumedBytes) {
  Bytes script = {0x4d, 0x02, 0x00, 0xaa, 0xbb, 0x02, 0xcc, 0xdd};
  auto first = readDataPush(script, 0);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(Bytes(first->Data.begin(), first->Data.end()), (Bytes{0xaa, 0xbb}));
  EXPECT_EQ(first->Consumed, 5u);
  auto second = readDataPush(script, first->Consumed);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->Consumed, 3u);
  EXPECT_EQ(readDataPush(script, 99).error().Message(), "script: unexpected end of data");
}

}  // namespace
}  // namespace crvn::chain

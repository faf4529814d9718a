// Address methods over a chain where the miner and one other key hold outputs.
#include <gtest/gtest.h>

#include "crypto/base58.h"
#include "rpc_fixture.h"
#include "util/hex.h"

namespace crvn::rpc {
namespace {

using nlohmann::json;
using util::HexEncode;

// Mines 101 empty blocks, spends the height-1 coinbase in tx_ and submits it in block 102, the
// height the tests later expect for its outputs.
class AddressMethods : public testutil::RpcTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(harness_.MineEmpty(101));
    const auto& m = harness_.Miner();
    // Pays 1 atom and 150,000,000 atoms to the other key, the change to the miner.
    tx_ = harness_.Spend(m, {harness_.CoinbaseCoin(1)}, {{1, other_.script}, {150'000'000, other_.script}});
    ASSERT_FALSE(harness_.Submit(chain::testutil::BlockRecipe().Txs({tx_})));
  }
  // The key that receives both outputs of tx_.
  chain::testutil::TestKey other_ = chain::testutil::MakeKey(77);
  primitives::TxRef tx_;
};

// A valid address gives six members; an invalid one gives only the address and isvalid false. Only
// a missing or non-string argument is an RPC error.
TEST_F(AddressMethods, ValidateAddress) {
  const std::string addr = AddressOf(other_.hash);
  json valid = Result("validateaddress", {addr});
  EXPECT_EQ(valid, (json{{"address", addr}, {"isvalid", true}, {"scriptPubKey", HexEncode(other_.script)},
                         {"ismine", false}, {"iswatchonly", false}, {"isscript", false}}));
  // The other network's address of the same hash is valid too.
  const std::string mainAddr = crypto::Base58CheckEncode(chain::MainNetParams().AddressVersion, other_.hash);
  EXPECT_EQ(Result("validateaddress", {mainAddr})["isvalid"], true);
  // A 21-byte payload, one more than a 20-byte pubkey hash, so the checksum passes but the length
  // check fails.
  const std::string long21 = crypto::Base58CheckEncode(0, Bytes(21, 1));
  for (const std::string& bad : {std::string("abc"), long21, std::string()}) {
    EXPECT_EQ(Result("validateaddress", {bad}), (json{{"address", bad}, {"isvalid", false}}));
  }
  ExpectError("validateaddress", json::array(), kInvalidParams, "address required");
  ExpectError("validateaddress", {5}, kInvalidParams, "address must be a string");
}

TEST_F(AddressMethods, CommonAddressChecks) {
  const std::string long21 = crypto::Base58CheckEncode(0, Bytes(21, 1));
  std::string badSum = AddressOf(other_.hash);
  // Swaps the last character between '1' and '2'. Both are base58 characters, so decoding gets as
  // far as the checksum, which then fails.
  badSum.back() = badSum.back() == '1' ? '2' : '1';
  // All three methods must give the same parameter and address errors, word for word.
  for (const char* method : {"getaddresstransactions", "getaddressutxos", "getaddressbalance"}) {
    ExpectError(method, json::array(), kInvalidParams, "address required");
    ExpectError(method, {5}, kInvalidParams, "address must be a string");
    ExpectError(method, {"1"}, kInvalidParams, "invalid address: base58check: too short");
    ExpectError(method, {badSum}, kInvalidParams, "invalid address: base58check: invalid checksum");
    ExpectError(method, {long21}, kInvalidParams, "invalid address: expected 20-byte pubkey hash");
  }
}

// The raw text is searched so that the number format is checked too: 150,000,001 atoms print as
// 1.50000001, and 1 atom prints as 1e-8.
TEST_F(AddressMethods, BalanceAndUnspentOutputs) {
  const std::string addr = AddressOf(other_.hash);
  const std::string text = Post(json{{"method", "getaddressbalance"}, {"params", {addr}}}.dump());
  EXPECT_NE(text.find("{\"address\":\"" + addr + "\",\"balance\":1.50000001,\"balance_atoms\":150000001}"),
            std::string::npos) << text;
  const std::string utxoText = Post(json{{"method", "getaddressutxos"}, {"params", {addr}}}.dump());
  EXPECT_NE(utxoText.find("\"value\":1e-8,\"value_atoms\":1,"), std::string::npos) << utxoText;
  json utxos = json::parse(utxoText)["result"];
  ASSERT_EQ(utxos.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(utxos[i]["txid"], HexEncode(tx_->TxID()));
    EXPECT_EQ(utxos[i]["vout"], i);  // the UTXO set's key order: txid, then index
    EXPECT_EQ(utxos[i]["height"], 102);
    EXPECT_EQ(utxos[i]["confirmations"], 1);
  }
  // Output 1's 150,000,000 atoms are 1.5 coins.
  EXPECT_EQ(utxos[1]["value"], 1.5);
  // Spending moves the outputs out of both answers.
  ASSERT_FALSE(harness_.Submit(chain::testutil::BlockRecipe().Txs(
      {harness_.Spend(other_, {{{tx_->TxID(), 0}, 1}, {{tx_->TxID(), 1}, 150'000'000}},
                      {{150'000'000, harness_.Miner().script}})})));
  // After block 103 spends both outputs, the UTXO list is empty and the balance is 0 in both
  // units.
  EXPECT_EQ(Result("getaddressutxos", {addr}), json::array());
  EXPECT_EQ(Result("getaddressbalance", {addr}), (json{{"address", addr}, {"balance", 0}, {"balance_atoms", 0}}));
}

// A limit of zero, below zero, non-numeric or null falls back to 50 entries. A limit of 500
// returns all 102 of the miner's entries.
TEST_F(AddressMethods, TransactionsWithLimits) {
  const std::string minerAddr = AddressOf(harness_.Miner().hash);
  for (json limit : {json(0), json(-3), json("x"), json(nullptr)}) {
    EXPECT_EQ(Result("getaddresstransactions", {minerAddr, limit}).size(), 50u) << limit;
  }
  EXPECT_EQ(Result("getaddresstransactions", {minerAddr, 2}).size(), 2u);
  EXPECT_EQ(Result("getaddresstransactions", {minerAddr, 500}).size(), 102u);  // the coinbases of heights 1 to 102
  json top = Result("getaddresstransactions", {AddressOf(other_.hash)});
  ASSERT_EQ(top.size(), 1u);
  // Both outputs to the other key are combined into one received entry of 1.50000001, with fee 0,
  // confirmed once at height 102.
  EXPECT_EQ(top[0], (json{{"address", AddressOf(other_.hash)},
                          {"amount", 1.50000001},
                          {"blockhash", HexEncode(harness_.Chain().BestHash())},
                          {"confirmations", 1},
                          {"fee", 0},
                          {"height", 102},
                          {"status", "confirmed"},
                          {"timestamp", harness_.Chain().BestHeader().Timestamp},
                          {"txid", HexEncode(tx_->TxID())},
                          {"type", "received"}}));
  json coinbase = Result("getaddresstransactions", {minerAddr, 1});
  EXPECT_EQ(coinbase[0]["type"], "coinbase");
  const auto block = harness_.Chain().GetBlock(harness_.Chain().BestHash()).value();
  // The coinbase amount, in coins, times 1e8 must equal the atom value of the tip block's first
  // output.
  EXPECT_EQ(coinbase[0]["amount"].get<double>() * 1e8, static_cast<double>(block.Txs[0]->Outputs[0].Value));
}

}  // namespace
}  // namespace crvn::rpc

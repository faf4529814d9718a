// Chain queries against a small real chain: getblockchaininfo, getblockhash,
// getblockheader, getblock, getrawtransaction, with txToJSON and bitsToFloat64.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "primitives/block.h"
#include "rpc/tx_json.h"
#include "rpc_fixture.h"
#include "util/hex.h"

namespace crvn::rpc {
namespace {

using nlohmann::json;
using testutil::MemberOrder;
using util::HexEncode;

// Three empty blocks on top of genesis. HashAt returns the hex hash at a given height on the
// active chain.
class ChainMethods : public testutil::RpcTest {
 protected:
  void SetUp() override { ASSERT_FALSE(harness_.MineEmpty(3)); }
  std::string HashAt(uint64_t h) { return HexEncode(harness_.Chain().GetBlockHashAtHeight(h).value()); }
};

// Difficulty is the ratio of the 0x207fffff reference target to the given target. Exponent 0x1f
// gives a target 256 times smaller (difficulty 256), and 0x21 one 256 times larger (difficulty
// 1/256).
TEST(BitsToFloat64, ReferenceRatios) {
  EXPECT_EQ(bitsToFloat64(0x207fffff), 1);
  EXPECT_EQ(bitsToFloat64(0x1f7fffff), 256);
  EXPECT_EQ(bitsToFloat64(0x217fffff), 1.0 / 256);  // a target 256 times the reference
  EXPECT_EQ(bitsToFloat64(0), 0);
  EXPECT_EQ(bitsToFloat64(0x20800000), 0);    // sign bit and zero mantissa: zero target
  EXPECT_LT(bitsToFloat64(0x20ffffff), 0);    // sign bit: a negative target
}

// The empty Post must not affect the next request. The extra params [9] are ignored. chainwork is
// padded to 64 hex digits.
TEST_F(ChainMethods, BlockchainInfo) {
  Post("");  // unrelated failure leaves nothing behind
  const std::string text = Post(R"({"id":1,"method":"getblockchaininfo","params":[9]})");
  const json r = json::parse(text)["result"];
  EXPECT_EQ(r["chain"], "testnet");
  EXPECT_EQ(r["blocks"], 3);
  EXPECT_EQ(r["bestblockhash"], HashAt(3));
  EXPECT_EQ(r["difficulty"], 1);
  EXPECT_EQ(r["mediantime"], harness_.Chain().BestHeader().Timestamp);
  EXPECT_EQ(r["chainwork"], std::string(63, '0') + "3");
  EXPECT_EQ(r["softforks"], json::array());
  EXPECT_NE(text.find("\"softforks\":[]"), std::string::npos);
  // The result's members must appear in the raw text sorted by name.
  EXPECT_EQ(MemberOrder(testutil::ResultText(text)),
            (std::vector<std::string>{"bestblockhash", "blocks", "chain", "chainwork", "difficulty",
                                      "mediantime", "softforks"}));
}

// A height may be a number or a numeric string. Height 4, above the tip, is an internal error
// rather than invalid params.
TEST_F(ChainMethods, BlockHash) {
  EXPECT_EQ(Result("getblockhash", {0}), HexEncode(harness_.Params().GenesisHash));
  EXPECT_EQ(Result("getblockhash", {"2"}), HashAt(2));
  ExpectError("getblockhash", json::array(), kInvalidParams, "height required");
  ExpectError("getblockhash", {"abc"}, kInvalidParams, "invalid height: expected integer");
  ExpectError("getblockhash", {true}, kInvalidParams, "invalid height: cannot convert bool to uint64");
  json r = Call("getblockhash", {4});
  EXPECT_EQ(r["error"]["code"], kInternalError);
  EXPECT_EQ(r["error"]["message"].get<std::string>().rfind("block not found: ", 0), 0u);
}

// The verbose header links to the next block only when one exists on the active chain, so the tip
// at height 3 has no nextblockhash.
TEST_F(ChainMethods, BlockHeaderForms) {
  const auto header = harness_.Chain().GetBlockHeader(harness_.Chain().GetBlockHashAtHeight(2).value()).value();
  json below = Result("getblockheader", {HashAt(2)});
  EXPECT_EQ(below["hash"], HashAt(2));
  EXPECT_EQ(below["height"], 2);
  EXPECT_EQ(below["version"], header.Version);
  EXPECT_EQ(below["previousblockhash"], HashAt(1));
  EXPECT_EQ(below["merkleroot"], HexEncode(header.MerkleRoot));
  EXPECT_EQ(below["time"], header.Timestamp);
  EXPECT_EQ(below["bits"], "207fffff");
  EXPECT_EQ(below["nonce"], header.Nonce);
  EXPECT_EQ(below["difficulty"], 1);
  EXPECT_EQ(below["nextblockhash"], HashAt(3));
  EXPECT_FALSE(Result("getblockheader", {HashAt(3)}).contains("nextblockhash"));
  // false, and anything toBool refuses, give the raw header.
  for (json verbose : {json(false), json("true"), json(0)}) {
    EXPECT_EQ(Result("getblockheader", {HashAt(2), verbose}), HexEncode(header.Serialize())) << verbose;
  }
  EXPECT_TRUE(Result("getblockheader", {HashAt(2), 1}).is_object());
  ExpectError("getblockheader", json::array(), kInvalidParams, "hash required");
  // JSON numbers are reported with the type name float64 when a string was expected.
  ExpectError("getblockheader", {5}, kInvalidParams, "expected string, got float64");
  json r = Call("getblockheader", {std::string(64, 'a')});
  EXPECT_EQ(r["error"]["code"], kInternalError);
  EXPECT_EQ(r["error"]["message"].get<std::string>().rfind("header not found: ", 0), 0u);
}

// Verbosity 0 gives the serialized block; 2 gives full transaction objects; 1, 3, false, "x" and
// the default all give txid lists.
TEST_F(ChainMethods, BlockVerbosities) {
  const auto block = harness_.Chain().GetBlock(harness_.Chain().GetBlockHashAtHeight(2).value()).value();
  const std::string txid = HexEncode(block.Txs[0]->TxID());
  // 0: the block's bytes, which decode to the same block.
  auto bytes = util::HexDecode(Result("getblock", {HashAt(2), 0}).get<std::string>());
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(primitives::DeserializeBlock(*bytes)->Header, block.Header);
  // Ids for 1, 3, a refused value and the default; objects for 2.
  for (json params : {json{HashAt(2)}, json{HashAt(2), 1}, json{HashAt(2), 3}, json{HashAt(2), false},
                      json{HashAt(2), "x"}}) {
    json r = Result("getblock", params);
    EXPECT_EQ(r["tx"], json::array({txid})) << params;
    EXPECT_EQ(r["ntx"], 1);
    EXPECT_EQ(r["size"], block.SerializedSize());
    EXPECT_EQ(r["nextblockhash"], HashAt(3));
  }
  json full = Result("getblock", {HashAt(2), 2});
  ASSERT_EQ(full["tx"].size(), 1u);
  EXPECT_EQ(full["tx"][0]["txid"], txid);
  const std::string text = Post(json{{"method", "getblock"}, {"params", {HashAt(2), 2}}}.dump());
  EXPECT_EQ(MemberOrder(testutil::ResultText(text)),
            (std::vector<std::string>{"bits", "difficulty", "hash", "height", "merkleroot", "nextblockhash",
                                      "nonce", "ntx", "previousblockhash", "size", "time", "tx", "version"}));
  ExpectError("getblock", json::array(), kInvalidParams, "hash required");
  // 62 hex digits decode to 31 bytes, one short of a hash.
  ExpectError("getblock", {std::string(62, 'a')}, kInvalidParams, "expected 32-byte hash, got 31 bytes");
  json r = Call("getblock", {std::string(64, 'b')});
  EXPECT_EQ(r["error"]["code"], kInternalError);
  EXPECT_EQ(r["error"]["message"].get<std::string>().rfind("block not found: ", 0), 0u);
}

// The coinbase input in verbose output replaces scriptsig with coinbase and shows a zero txid and
// vout 4294967295.
TEST_F(ChainMethods, GenesisCoinbaseInput) {
  json g = Result("getblock", {HexEncode(harness_.Params().GenesisHash), 2});
  ASSERT_EQ(g["tx"].size(), 1u);
  const json in = g["tx"][0]["vin"][0];
  EXPECT_TRUE(in.contains("coinbase"));
  EXPECT_FALSE(in.contains("scriptsig"));
  EXPECT_EQ(in["txid"], std::string(64, '0'));
  EXPECT_EQ(in["vout"], 4294967295u);
  EXPECT_TRUE(in.contains("sequence"));
}

// txToJSON writes its members in name order, and amounts in coins: 1 atom is written 1e-8 and
// 150,000,000 atoms is written 1.5.
TEST(TxToJSON, MembersAndAmounts) {
  primitives::Transaction tx;
  tx.Version = 2;
  tx.LockTime = 9;
  // Hash32{1} sets only the first byte, giving a txid distinct from Hash32{2}.
  tx.Inputs.push_back({{Hash32{1}, 3}, Bytes{0xab}, 7});
  tx.Inputs.push_back({{Hash32{2}, 0}, Bytes{}, 8});
  tx.Outputs.push_back({1, Bytes{0x51}});
  tx.Outputs.push_back({150'000'000, Bytes{}});
  std::string out;
  util::JSONWriter w(out);
  txToJSON(w, tx, Hash32{5});
  EXPECT_EQ(MemberOrder(out),
            (std::vector<std::string>{"blockhash", "locktime", "size", "txid", "version", "vin", "vout"}));
  EXPECT_NE(out.find("\"value\":1e-8"), std::string::npos) << out;
  EXPECT_NE(out.find("\"value\":1.5"), std::string::npos) << out;
  const json j = json::parse(out);
  EXPECT_EQ(j["vin"][0], (json{{"scriptsig", "ab"}, {"sequence", 7}, {"txid", HexEncode(Hash32{1})}, {"vout", 3}}));
  EXPECT_EQ(j["vin"][1]["scriptsig"], "");
  EXPECT_EQ(j["vout"][1], (json{{"n", 1}, {"scriptpubkey", ""}, {"value", 1.5}}));
  EXPECT_EQ(j["size"], tx.SerializedSize());
  EXPECT_EQ(j["locktime"], 9);
  EXPECT_EQ(j["version"], 2);
}

// getrawtransaction looks in the pool first and then on the chain. A pooled transaction has no
// blockhash; the mined one is given its block's hash.
TEST_F(ChainMethods, RawTransactionFromPoolThenChain) {
  ASSERT_FALSE(harness_.MineEmpty(100));
  const auto& miner = harness_.Miner();
  auto tx = harness_.Spend(miner, {harness_.CoinbaseCoin(1)}, {{1000, miner.script}});
  const std::string txid = HexEncode(tx->TxID());
  ASSERT_FALSE(pool_->Add(tx));
  EXPECT_EQ(Result("getrawtransaction", {txid}), HexEncode(tx->Serialize()));
  json pooled = Result("getrawtransaction", {txid, true});
  EXPECT_EQ(pooled["txid"], txid);
  EXPECT_FALSE(pooled.contains("blockhash"));
  ASSERT_FALSE(harness_.Submit(chain::testutil::BlockRecipe().Txs({tx})));
  // Dropping the block's transactions from the pool forces the next lookup to come from the chain.
  pool_->RemoveBlock(harness_.Chain().GetBlock(harness_.Chain().BestHash()).value());
  json mined = Result("getrawtransaction", {txid, 1});
  EXPECT_EQ(mined["blockhash"], HexEncode(harness_.Chain().BestHash()));
  // "yes" is not taken as verbose, so the raw hex is returned.
  EXPECT_EQ(Result("getrawtransaction", {txid, "yes"}), HexEncode(tx->Serialize()));
  ExpectError("getrawtransaction", json::array(), kInvalidParams, "txid required");
  ExpectError("getrawtransaction", {nullptr}, kInvalidParams, "expected string, got <nil>");
  ExpectError("getrawtransaction", {std::string(64, 'c')}, kTxNotFound, "transaction not found");
}

using ForkMethods = testutil::RpcTest;

// A side branch: its tip is listed beside the active one, and its blocks answer by
// hash without a next block, since none follows them on the main chain.
TEST_F(ForkMethods, ChainTipsAndSideBranchBlocks) {
  // The side block is built on height 1 with a different extra nonce, so it is a second block at
  // height 2, on a branch of length 1 beside the 3-block active chain.
  ASSERT_FALSE(harness_.MineEmpty(3));
  const auto fork = harness_.Chain().GetBlockHeader(*harness_.Chain().GetBlockHashAtHeight(1));
  ASSERT_TRUE(fork.ok());
  const auto side = harness_.BuildOn(*fork, chain::testutil::BlockRecipe().ExtraNonce(9));
  ASSERT_FALSE(harness_.Chain().ProcessBlock(side));
  const std::string sideHash = util::HexEncode(side.Header.Hash());

  EXPECT_EQ(Result("getchaintips"),
            json::parse(fmt::format(R"([{{"branchlen":0,"hash":"{}","height":3,"status":"active"}},
                                        {{"branchlen":1,"hash":"{}","height":2,"status":"valid-fork"}}])",
                                    util::HexEncode(harness_.Chain().BestHash()), sideHash)));
  for (const char* method : {"getblock", "getblockheader"}) {
    SCOPED_TRACE(method);
    const json sideBlock = Result(method, {sideHash});
    EXPECT_EQ(sideBlock["height"], 2);
    EXPECT_FALSE(sideBlock.contains("nextblockhash"));
    // The fork point at height 1 is on the active chain, so its next block is the main-chain block
    // at height 2, never the side block.
    const json mainBlock = Result(method, {util::HexEncode(fork->Hash())});
    EXPECT_EQ(mainBlock["nextblockhash"], util::HexEncode(*harness_.Chain().GetBlockHashAtHeight(2)));
  }
}

}  // namespace
}  // namespace crvn::rpc

// Network and mining state without peers and without a miner, and with a
// miner handed over later.
#include <gtest/gtest.h>

#include "chain/validation.h"
#include "rpc_fixture.h"
#include "util/hex.h"

namespace crvn::rpc {
namespace {

using nlohmann::json;
using StateMethods = testutil::RpcTest;

// The whole response text is compared, which pins the member order, the fee numbers, the newline
// at the end and the null id, since the request sends no id.
TEST_F(StateMethods, NetworkInfoWithoutPeers) {
  const std::string text = Post(R"({"method":"getnetworkinfo"})");
  EXPECT_EQ(text,
            "{\"id\":null,\"result\":{\"connections\":0,\"incrementalfee\":0.00001,\"localaddresses\":[],"
            "\"networks\":[],\"protocolversion\":70001,\"relayfee\":0.00001,\"subversion\":\"/Corvaned:0.1.0/\","
            "\"version\":70001,\"warnings\":\"\"},\"error\":null}\n");
  EXPECT_EQ(Result("getpeerinfo"), json::array());
}

// The fixed values let the test tell the miner's figures apart from the defaults reported without
// one.
class FakeMiner : public MinerHandle {
 public:
  uint64_t HashRate() const override { return 1234; }
  bool IsRunning() const override { return true; }
};

// Without a miner, generate is false and hashespersec is 0. After SetMiner, the same server
// reports the fake's values.
TEST_F(StateMethods, MiningInfoWithoutThenWithMiner) {
  ASSERT_FALSE(harness_.MineEmpty(2));
  const std::string text = Post(R"({"method":"getmininginfo"})");
  EXPECT_EQ(text,
            "{\"id\":null,\"result\":{\"blocks\":2,\"chain\":\"testnet\",\"currentblocksize\":0,"
            "\"currentblocktx\":0,\"difficulty\":1,\"errors\":\"\",\"generate\":false,\"hashespersec\":0,"
            "\"pooledtx\":0},\"error\":null}\n");
  srv_->SetMiner(std::make_shared<FakeMiner>());
  json r = Result("getmininginfo");
  EXPECT_EQ(r["generate"], true);
  EXPECT_EQ(r["hashespersec"], 1234);
}

// The template lists pooled transactions unchecked: one spending an output the
// chain never had is there too, with fee 0.
TEST_F(StateMethods, BlockTemplateListsThePoolOnTheTip) {
  ASSERT_FALSE(harness_.MineEmpty(10));
  // The outpoint spends an output the chain never created, yet the pool still takes the
  // transaction.
  chain::testutil::Coin missing{{Hash32{}, 7}, 5'000};
  missing.outPoint.TxID.fill(0x5a);
  const auto tx = harness_.Spend(harness_.Miner(), {missing}, {{4'000, harness_.Miner().script}});
  ASSERT_FALSE(pool_->Add(tx));

  const std::string text = Post(R"({"method":"getblocktemplate","params":[1,2]})");
  // The raw prefix pins bits as the first member, followed directly by coinbasevalue.
  EXPECT_EQ(text.rfind("{\"id\":null,\"result\":{\"bits\":\"207fffff\",\"coinbasevalue\":", 0), 0u) << text;
  const json r = json::parse(text)["result"];
  // The tip is at height 10 after mining 10 blocks, so the template builds height 11.
  EXPECT_EQ(r["height"], 11);
  // The value is the subsidy alone, because the one pooled transaction reports fee 0.
  EXPECT_EQ(r["coinbasevalue"], chain::CalcBlockSubsidy(11, harness_.Params()));
  EXPECT_EQ(r["previousblockhash"], util::HexEncode(harness_.Chain().BestHash()));
  // The compact bits 207fffff expand to a 32-byte target that starts with 7fffff: 6 hex digits
  // followed by 58 zeros make 64.
  EXPECT_EQ(r["target"], "7fffff" + std::string(58, '0'));
  EXPECT_EQ(r["mutable"], json({"time", "transactions", "prevblock"}));
  EXPECT_EQ(r["noncerange"], "00000000ffffffffffffffff");
  EXPECT_EQ(r["version"], 1);
  EXPECT_GT(r["curtime"].get<int64_t>(), 1'700'000'000);
  ASSERT_EQ(r["transactions"].size(), 1u);
  EXPECT_EQ(r["transactions"][0],
            json({{"data", util::HexEncode(tx->Serialize())}, {"depends", json::array()}, {"fee", 0},
                  {"sigops", 0}, {"txid", util::HexEncode(tx->TxID())}}));
}

}  // namespace
}  // namespace crvn::rpc

// Network and mining state without peers and without a miner, and with a
// miner handed over later.
#include <gtest/gtest.h>

#include "rpc_fixture.h"

namespace crvn::rpc {
namespace {

using nlohmann::json;
using StateMethods = testutil::RpcTest;

TEST_F(StateMethods, NetworkInfoWithoutPeers) {
  const std::string text = Post(R"({"method":"getnetworkinfo"})");
  EXPECT_EQ(text,
            "{\"id\":null,\"result\":{\"connections\":0,\"incrementalfee\":0.00001,\"localaddresses\":[],"
            "\"networks\":[],\"protocolversion\":70001,\"relayfee\":0.00001,\"subversion\":\"/Corvaned:0.1.0/\","
            "\"version\":70001,\"warnings\":\"\"},\"error\":null}\n");
  EXPECT_EQ(Result("getpeerinfo"), json::array());
}

class FakeMiner : public MinerHandle {
 public:
  uint64_t HashRate() const override { return 1234; }
  bool IsRunning() const override { return true; }
};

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

TEST_F(StateMethods, BlockTemplateIsNotAvailableYet) {
  json r = Call("getblocktemplate");
  EXPECT_EQ(r["error"]["code"], kInternalError);
}

}  // namespace
}  // namespace crvn::rpc

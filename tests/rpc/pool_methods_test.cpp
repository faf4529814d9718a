// Submissions and the pool: sendrawtransaction, submitblock, getmempoolinfo,
// getrawmempool.
#include <gtest/gtest.h>

#include "rpc_fixture.h"
#include "util/hex.h"

namespace crvn::rpc {
namespace {

using nlohmann::json;
using util::HexEncode;

// SetUp mines 101 empty blocks, which puts the tip at height 101 above the coinbase coins these
// tests spend. MineEmpty returns an error that is falsy on success.
class PoolMethods : public testutil::RpcTest {
 protected:
  void SetUp() override { ASSERT_FALSE(harness_.MineEmpty(101)); }
  // Builds a transaction spending the miner's coinbase coin at the given height and paying 1000
  // back to the miner's script. It does not add the transaction to the pool.
  primitives::TxRef SpendCoinbase(uint64_t height) {
    const auto& m = harness_.Miner();
    return harness_.Spend(m, {harness_.CoinbaseCoin(height)}, {{1000, m.script}});
  }
};

TEST_F(PoolMethods, SendRawTransaction) {
  auto tx = SpendCoinbase(1);
  const std::string hex = HexEncode(tx->Serialize());
  // Bytes after the transaction are ignored.
  EXPECT_EQ(Result("sendrawtransaction", {hex + "00ff"}), HexEncode(tx->TxID()));
  // Acceptance puts the transaction in the pool, which is why the second send fails as a
  // duplicate.
  EXPECT_TRUE(pool_->Has(tx->TxID()));
  ExpectError("sendrawtransaction", {hex}, kTxRejected, "transaction rejected: transaction already in mempool");
  ExpectError("sendrawtransaction", json::array(), kInvalidParams, "hex string required");
  ExpectError("sendrawtransaction", {5}, kInvalidParams, "parameter must be a hex string");
  // "abc" has odd length and fails at hex decoding. "0100" is valid hex, but it decodes to too few
  // bytes to form a transaction.
  json r = Call("sendrawtransaction", {"abc"});
  EXPECT_EQ(r["error"]["code"], kInvalidParams);
  EXPECT_EQ(r["error"]["message"].get<std::string>().rfind("invalid hex: ", 0), 0u);
  r = Call("sendrawtransaction", {"0100"});
  EXPECT_EQ(r["error"]["code"], kInvalidParams);
  EXPECT_EQ(r["error"]["message"].get<std::string>().rfind("failed to decode transaction: ", 0), 0u);
}

TEST_F(PoolMethods, SubmitBlock) {
  auto tx = SpendCoinbase(2);
  // The transaction goes straight into the pool, so that both the side block and the next block
  // carry a transaction the pool knows.
  ASSERT_FALSE(pool_->Add(tx));
  // A competing block at the tip's height is kept on a side branch: accepted, but
  // the tip stays and its transaction stays in the pool.
  const Hash32 tip = harness_.Chain().BestHash();
  // The parent is at height 100, so the side block sits at height 101, level with the tip.
  const auto parent = harness_.Chain().GetBlockHeader(*harness_.Chain().GetBlockHashAtHeight(100));
  ASSERT_TRUE(parent.ok());
  const auto side = harness_.BuildOn(*parent, chain::testutil::BlockRecipe().Txs({tx}).ExtraNonce(5));
  EXPECT_TRUE(Call("submitblock", {HexEncode(side.Serialize())})["error"].is_null());
  EXPECT_EQ(harness_.Chain().BestHash(), tip);
  EXPECT_TRUE(pool_->Has(tx->TxID()));

  // NextBlock extends the current tip, so this block becomes the best block and confirms the
  // pooled transaction.
  const primitives::Block next = harness_.NextBlock(chain::testutil::BlockRecipe().Txs({tx}));
  json r = Call("submitblock", {HexEncode(next.Serialize())});
  EXPECT_TRUE(r["result"].is_null());
  EXPECT_TRUE(r["error"].is_null());
  EXPECT_EQ(harness_.Chain().BestHash(), next.Header.Hash());
  EXPECT_FALSE(pool_->Has(tx->TxID()));  // confirmed, so out of the pool
  // Resubmitting a block already on the chain is refused with kBlockRejected.
  r = Call("submitblock", {HexEncode(next.Serialize())});
  EXPECT_EQ(r["error"]["code"], kBlockRejected);
  EXPECT_EQ(r["error"]["message"].get<std::string>().rfind("rejected: block ", 0), 0u);
  ExpectError("submitblock", json::array(), kInvalidParams, "hex string required");
  ExpectError("submitblock", {json::object()}, kInvalidParams, "parameter must be a hex string");
  // "00" is valid hex but not a block, while "0g" fails at hex decoding first.
  r = Call("submitblock", {"00"});
  EXPECT_EQ(r["error"]["message"].get<std::string>().rfind("failed to decode block: ", 0), 0u);
  r = Call("submitblock", {"0g"});
  EXPECT_EQ(r["error"]["message"].get<std::string>().rfind("invalid hex: ", 0), 0u);
}

TEST_F(PoolMethods, MempoolListings) {
  EXPECT_EQ(Result("getrawmempool"), json::array());
  // With verbose set, an empty pool gives the object {} rather than an array. This is checked on
  // the raw text.
  EXPECT_NE(Post(R"({"method":"getrawmempool","params":[true]})").find("\"result\":{}"), std::string::npos);
  std::vector<primitives::TxRef> txs{SpendCoinbase(1), SpendCoinbase(2)};
  size_t bytes = 0;
  for (const auto& tx : txs) {
    ASSERT_FALSE(pool_->Add(tx));
    bytes += tx->SerializedSize();
  }
  // usage is expected to equal bytes, the sum of the two serialized sizes.
  EXPECT_EQ(Result("getmempoolinfo"), (json{{"bytes", bytes}, {"size", 2}, {"usage", bytes}}));
  json ids = Result("getrawmempool", {"true"});  // refused by toBool: not verbose
  ASSERT_TRUE(ids.is_array());
  // Both sides are sorted because the order of the plain listing is not pinned.
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> want{HexEncode(txs[0]->TxID()), HexEncode(txs[1]->TxID())};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids, json(want));
  // The nonzero number 1 turns verbose on. The raw text is kept because MemberOrder needs the
  // written order, which parsing loses.
  const std::string text = Post(R"({"method":"getrawmempool","params":[1]})");
  EXPECT_EQ(testutil::MemberOrder(testutil::ResultText(text)), want);  // named by id, in ascending order
  json verbose = json::parse(text)["result"];
  const auto now = static_cast<int64_t>(std::time(nullptr));
  for (const auto& tx : txs) {
    const json& e = verbose[HexEncode(tx->TxID())];
    EXPECT_EQ(e["size"], tx->SerializedSize());
    // Entry times may lag the clock read above by up to 2 seconds.
    EXPECT_LE(std::abs(e["time"].get<int64_t>() - now), 2);
  }
}

}  // namespace
}  // namespace crvn::rpc

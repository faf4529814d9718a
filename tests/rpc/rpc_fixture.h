#pragma once
// An RPC server over a small real testnet chain and an empty pool, called
// straight through handleRequest (no sockets), with the answer parsed back.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "chain_fixture.h"
#include "crypto/base58.h"
#include "mempool/tx_pool.h"
#include "rpc/server.h"

namespace crvn::rpc::testutil {

using nlohmann::json;

class RpcTest : public testing::Test {
 protected:
  RpcTest()
      : harness_(chain::TestNetParams(), dir_.Path()),
        pool_(mempool::TxPool::NewTxPool(0)),
        srv_(Server::NewServer(io_, harness_.Chain(), *pool_, nullptr, nullptr, harness_.Params())) {}

  // The raw response text for a POST body.
  std::string Post(std::string_view body) { return srv_->handleRequest({"POST", body}).Body; }

  // The parsed response of one call.
  json Call(const std::string& method, json params = json::array()) {
    const std::string text = Post(json{{"id", 1}, {"method", method}, {"params", params}}.dump());
    return json::parse(text);
  }

  // The result of a call that must succeed.
  json Result(const std::string& method, json params = json::array()) {
    json r = Call(method, std::move(params));
    EXPECT_TRUE(r["error"].is_null()) << method << ": " << r["error"].dump();
    return r["result"];
  }

  // Expects the call to fail with code and message.
  void ExpectError(const std::string& method, json params, int code, const std::string& message) {
    json r = Call(method, params);
    EXPECT_TRUE(r["result"].is_null()) << method << " " << params.dump();
    EXPECT_EQ(r["error"]["code"], code) << method << " " << params.dump();
    EXPECT_EQ(r["error"]["message"], message) << method << " " << params.dump();
  }

  std::string AddressOf(const Hash20& hash) {
    return crypto::Base58CheckEncode(harness_.Params().AddressVersion, hash);
  }

  chain::testutil::TempDir dir_;
  chain::testutil::ChainHarness harness_;
  std::unique_ptr<mempool::TxPool> pool_;
  boost::asio::io_context io_;
  std::unique_ptr<Server> srv_;
};

// The text of the "result" member of a response text.
inline std::string ResultText(const std::string& response) {
  const size_t start = response.find("\"result\":") + 9;
  return response.substr(start, response.rfind(",\"error\":") - start);
}

// Member names of an object in the order they were written.
std::vector<std::string> MemberOrder(const std::string& objectText);

}  // namespace crvn::rpc::testutil

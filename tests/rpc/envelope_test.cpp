// The HTTP handler and the envelope: methods, parse failures, id echo, member
// order and the closing line feed.
#include <gtest/gtest.h>

#include "rpc/envelope.h"
#include "rpc_fixture.h"

namespace crvn::rpc {
namespace {

using testutil::RpcTest;

using EnvelopeTest = RpcTest;

// The verb is matched by case, so lowercase "post" is refused too. None of these requests runs
// stop, so no stop request is queued.
TEST_F(EnvelopeTest, OnlyPostIsServed) {
  for (std::string_view method : {"GET", "PUT", "HEAD", "post"}) {
    HttpAnswer a = srv_->handleRequest({method, R"({"method":"stop"})"});
    EXPECT_EQ(a.Status, 405u) << method;
    EXPECT_EQ(a.ContentType, "text/plain; charset=utf-8");
    EXPECT_TRUE(a.NoSniff);
    EXPECT_EQ(a.Body, "method not allowed\n");
  }
  EXPECT_FALSE(srv_->StopCh().TryReceive());
}

TEST_F(EnvelopeTest, UnreadableOrUnparsableBodies) {
  // Each failure gives the same envelope: a null id, a null result and code -32700, even when the
  // body had an id.
  const std::string parseFail =
      "{\"id\":null,\"result\":null,\"error\":{\"code\":-32700,\"message\":\"failed to parse JSON\"}}\n";
  // Besides non-objects and broken JSON, a non-string method, params given as an object or a
  // string, trailing text, and an invalid 0xff byte all count as parse failures.
  for (std::string_view body : {"", "[]", "{", "5", "\"x\"", "null", R"({"id":1,"method":5})",
                                R"({"id":1,"params":{}})", R"({"id":1,"params":"a"})",
                                R"({"method":"getmempoolinfo"} x)", "{\"method\":\"a\xff\"}"}) {
    HttpAnswer a = srv_->handleRequest({"POST", body});
    EXPECT_EQ(a.Status, 200u);
    EXPECT_EQ(a.ContentType, "application/json");
    EXPECT_EQ(a.Body, parseFail) << body;
  }
  // The third field set to true makes the handler answer as if the body could not be read, so stop
  // is never run.
  HttpAnswer a = srv_->handleRequest({"POST", R"({"id":1,"method":"stop"})", true});
  EXPECT_EQ(a.Body,
            "{\"id\":null,\"result\":null,\"error\":{\"code\":-32700,\"message\":\"failed to read "
            "request body\"}}\n");
  EXPECT_FALSE(srv_->StopCh().TryReceive());
}

// Unknown methods give -32601 and echo the id. With no method member, the name in the message is
// empty.
TEST_F(EnvelopeTest, UnknownMethodEchoesIdInFixedMemberOrder) {
  EXPECT_EQ(Post(R"({"id":"a","method":"getinfo"})"),
            "{\"id\":\"a\",\"result\":null,\"error\":{\"code\":-32601,\"message\":\"method not found: "
            "getinfo\"}}\n");
  EXPECT_EQ(Post(R"({"id":7})"),
            "{\"id\":7,\"result\":null,\"error\":{\"code\":-32601,\"message\":\"method not found: \"}}\n");
  // Names match exactly, letter case included.
  EXPECT_EQ(Call("GetMempoolInfo")["error"]["code"], kMethodNotFound);
}

// Member names match without regard to case, and the last duplicate wins. So "Method" replaces
// "METHOD", "Id" replaces "id", and a later method replaces a null one; unknown members are
// ignored.
TEST_F(EnvelopeTest, MembersMatchWithoutCaseAndLaterDuplicatesWin) {
  const std::string ok = "{\"id\":3,\"result\":{\"bytes\":0,\"size\":0,\"usage\":0},\"error\":null}\n";
  EXPECT_EQ(Post(R"({"METHOD":"nope","Method":"getmempoolinfo","iD":3,"extra":{"x":[1]}})"), ok);
  EXPECT_EQ(Post(R"({"method":"getmempoolinfo","id":1,"Id":3,"params":null})"), ok);
  EXPECT_EQ(Post(R"({"method":null,"method":"getmempoolinfo","id":3,"PARAMS":[1,2]})"), ok);
}

TEST_F(EnvelopeTest, IdIsEchoedAsParsed) {
  struct Case {
    const char* id;
    const char* echoed;
  };
  const Case cases[] = {
      {"null", "null"},
      {"1.50", "1.5"},
      {"1e21", "1e+21"},
      {"-0.00000001", "-1e-8"},
      {"12345678901234567890", "12345678901234567000"},  // carried as a double
      {"\"<&>\"", "\"\\u003c\\u0026\\u003e\""},
      {"{\"b\":1,\"a\":[true,{}],\"b\":2}", "{\"a\":[true,{}],\"b\":2}"},
  };
  for (const auto& c : cases) {
    const std::string body = std::string("{\"method\":\"getmempoolinfo\",\"id\":") + c.id + "}";
    const std::string want = std::string("{\"id\":") + c.echoed +
                             ",\"result\":{\"bytes\":0,\"size\":0,\"usage\":0},\"error\":null}\n";
    EXPECT_EQ(Post(body), want) << c.id;
  }
}

// An id nested 100,000 arrays deep must be written back exactly at the front of the answer.
TEST_F(EnvelopeTest, DeeplyNestedIdIsWrittenBack) {
  constexpr size_t kDepth = 100'000;
  const std::string id = std::string(kDepth, '[') + std::string(kDepth, ']');
  const std::string text = Post("{\"method\":\"nope\",\"id\":" + id + "}");
  EXPECT_EQ(text.rfind("{\"id\":" + id + ",\"result\":null,", 0), 0u);
}

// Each stop call is answered, but only one stop request is queued. io_.poll runs the pending
// handlers before the channel is checked.
TEST_F(EnvelopeTest, StopAnswersEveryTimeAndQueuesOneRequest) {
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Post(R"({"id":1,"method":"stop","params":[1]})"),
              "{\"id\":1,\"result\":\"Corvane node stopping.\",\"error\":null}\n");
  }
  io_.poll();
  EXPECT_TRUE(srv_->StopCh().TryReceive());
  EXPECT_FALSE(srv_->StopCh().TryReceive());
}

// Start accepts only loopback hosts, and port 0 asks for any free port. Any other host, an empty
// host or a missing port gives the listed error. Calling Stop twice must be harmless, even after a
// failed Start.
TEST(StartAddress, OnlyLocalHostsAreAccepted) {
  chain::testutil::TempDir dir;
  chain::testutil::ChainHarness harness(chain::TestNetParams(), dir.Path());
  auto pool = mempool::TxPool::NewTxPool(0);
  boost::asio::io_context io;
  struct Case {
    const char* addr;
    const char* error;  // "" when Start succeeds
  };
  const Case cases[] = {
      {"127.0.0.1:0", ""},
      {"localhost:0", ""},
      {"[::1]:0", ""},
      {"0.0.0.0:9332", "RPC server listens only on a local address, not \"0.0.0.0\""},
      {":9332", "RPC server listens only on a local address, not \"\""},
      {"10.1.2.3:9332", "RPC server listens only on a local address, not \"10.1.2.3\""},
      {"9332", "invalid RPC address \"9332\": missing port in address 9332"},
  };
  for (const auto& c : cases) {
    auto srv = Server::NewServer(io, harness.Chain(), *pool, nullptr, nullptr, harness.Params());
    util::Error err = srv->Start(c.addr);
    EXPECT_EQ(err ? err.Message() : "", c.error) << c.addr;
    srv->Stop();
    srv->Stop();
  }
}

}  // namespace
}  // namespace crvn::rpc

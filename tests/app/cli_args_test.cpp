#include "app/cli/cli_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crvn::cli {
namespace {

TEST(ParseCliArgs, OptionsMethodAndParams) {
  struct Case {
    std::vector<std::string> args;
    std::string addr, method;
    std::vector<std::string> params;
    std::string error;  // empty when the command line is valid
  };
  const Case cases[] = {
      {{"getblockcount"}, "127.0.0.1:9332", "getblockcount", {}, ""},
      {{"--network", "testnet", "getblock", "abc", "2"}, "127.0.0.1:19332", "getblock", {"abc", "2"}, ""},
      {{"-network=testnet", "stop"}, "127.0.0.1:19332", "stop", {}, ""},
      {{"--rpc-addr=[::1]:7000", "--network", "testnet", "x"}, "[::1]:7000", "x", {}, ""},
      {{"-rpc-addr", "localhost:1", "x", "--network", "y"}, "localhost:1", "x", {"--network", "y"}, ""},
      {{"--", "-method", "-1"}, "127.0.0.1:9332", "-method", {"-1"}, ""},
      {{"-", "p"}, "127.0.0.1:9332", "-", {"p"}, ""},
      {{}, "", "", {}, "missing method"},
      {{"--network", "testnet"}, "", "", {}, "missing method"},
      {{"--rpc-addr"}, "", "", {}, "option --rpc-addr needs a value"},
      {{"-network"}, "", "", {}, "option -network needs a value"},
      {{"--verbose", "x"}, "", "", {}, "unknown option --verbose"},
      {{"--color=red", "x"}, "", "", {}, "unknown option --color=red"},
      {{"--network", "regtest", "x"}, "", "", {}, "unknown network \"regtest\""},
  };
  for (const auto& c : cases) {
    // Printing the argument vector tags each failure with the row that caused it.
    const std::string line = ::testing::PrintToString(c.args);
    auto parsed = ParseCliArgs(c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed.ok()) << line;
      EXPECT_EQ(parsed.error().Message(), c.error) << line;
      continue;
    }
    // Adding the parse error here shows why a row that should be valid was refused.
    ASSERT_TRUE(parsed.ok()) << line << ": " << parsed.error().Message();
    EXPECT_EQ(parsed->RPCAddr, c.addr) << line;
    EXPECT_EQ(parsed->Method, c.method) << line;
    EXPECT_EQ(parsed->Params, c.params) << line;
  }
}

TEST(BuildRequestBody, ParamsAreJSONWhereTheyParseAndStringsOtherwise) {
  CliArgs args;
  args.Method = "getblock";
  // Each param that parses as JSON is sent as that JSON, and "1e10" comes out as 10000000000.0.
  // Anything else, such as "abc", "{bad" or the empty string, is sent as a JSON string.
  args.Params = {"12", "true", "null", "\"1234\"", "[1,{\"a\":2}]", "abc", "1e10", "{bad", ""};
  EXPECT_EQ(BuildRequestBody(args),
            R"({"id":1,"method":"getblock","params":[12,true,null,"1234",[1,{"a":2}],"abc",10000000000.0,"{bad",""]})");

  // With no params the body still carries an empty "params" array, so the key is not dropped.
  args.Params.clear();
  EXPECT_EQ(BuildRequestBody(args), R"({"id":1,"method":"getblock","params":[]})");
}

}  // namespace
}  // namespace crvn::cli

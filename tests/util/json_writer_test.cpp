// The response writer's number and string rules, and its separators.
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace crvn::util {
namespace {

// The expected strings pin the digits: plain decimal from 1e-6 up to below 1e21, exponent form
// outside that range. The strtod check then requires each output to parse back to the identical
// double.
TEST(JSONNumber, ShortestRoundTripWithExponentsOutsidePlainRange) {
  struct Case {
    double v;
    const char* want;
  };
  // Negative zero prints as 0 with no sign. Exponents carry an explicit sign and no padding, as in
  // 1e+21 and 1e-8. 5e-324 is the smallest positive subnormal and 1.7976931348623157e308 the
  // largest finite double.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {50, "50"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {1e-8, "1e-8"},
      {0.00001, "0.00001"},
      {0.000001, "0.000001"},             // 1e-6 is still plain
      {0.0000009999, "9.999e-7"},
      {1e21, "1e+21"},                     // 1e21 is the first exponent form
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1.2345e22, "1.2345e+22"},
      {-2.5e-10, "-2.5e-10"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.30000000000000004, "0.30000000000000004"},
      {21000000.12345678, "21000000.12345678"},
      {256, "256"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJSONNumber(out, c.v);
    EXPECT_EQ(out, c.want) << c.v;
    // The -0.0 case passes because 0.0 compares equal to it.
    if (std::isfinite(c.v)) {
      EXPECT_EQ(std::strtod(out.c_str(), nullptr), c.v) << out;
    }
  }
}

// NaN and both infinities have no JSON number form, so each is written as null.
TEST(JSONNumber, NonFiniteBecomesNull) {
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    std::string out;
    AppendJSONNumber(out, v);
    EXPECT_EQ(out, "null");
  }
}

TEST(JSONString, EscapesAndInvalidUTF8) {
  struct Case {
    std::string in;
    const char* want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"<a>&", R"("\u003ca\u003e\u0026")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x01\x1f\b\f", 4), R"("\u0001\u001f\u0008\u000c")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xff", R"("\ufffd")"},
      {"a\xc3", R"("a\ufffd")"},                      // cut-short sequence
      {"\xc0\xaf", R"("\ufffd\ufffd")"},              // overlong form
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},    // a surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\x80z", R"("\ufffdz")"},                      // stray continuation byte
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJSONString(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

// The writer places commas between siblings itself, and the chained calls return the writer. Raw
// inserts its text unchanged as one value.
TEST(JSONWriter, SeparatorsInNestedValues) {
  std::string out;
  JSONWriter w(out);
  w.BeginObject();
  w.Member("a", int64_t{-1});
  w.Key("b").BeginArray().Uint(1).Null().Bool(true).BeginObject().EndObject().BeginArray().EndArray().EndArray();
  w.Member("c", std::string_view("x"));
  w.Member("d", 0.5);
  w.Key("e").Raw("[1,2]");
  w.EndObject();
  EXPECT_EQ(out, R"({"a":-1,"b":[1,null,true,{},[]],"c":"x","d":0.5,"e":[1,2]})");
}

}  // namespace
}  // namespace crvn::util

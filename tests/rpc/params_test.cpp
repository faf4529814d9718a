// The positional parameter readers: conversions and their exact messages.
#include "rpc/params.h"

#include <gtest/gtest.h>

namespace crvn::rpc {
namespace {

using nlohmann::json;

TEST(ToUint64, Conversions) {
  struct Case {
    json v;
    uint64_t want;
  };
  // The table fixes the expected conversions. Numbers truncate toward zero: 5.9 gives 5 and -0.5
  // gives 0. Other negatives wrap, so -1 and -1.9 both give UINT64_MAX. A double at or past 2^64,
  // or exactly -2^63, gives 1<<63. A string yields its leading decimal digits after any spaces, so
  // "12abc" gives 12 and "0x10" gives 0.
  const Case cases[] = {
      {5, 5},
      {5.9, 5},
      {-0.5, 0},
      {-1, UINT64_MAX},
      {-1.9, UINT64_MAX},
      {18446744073709549568.0, 18446744073709549568ULL},  // largest double below 2^64
      {18446744073709551616.0, 1ULL << 63},                // 2^64
      {-9223372036854775808.0, 1ULL << 63},                // -2^63 itself
      {1e300, 1ULL << 63},
      {json(UINT64_MAX), 1ULL << 63},  // an integer literal reads as the double 2^64
      {"12abc", 12},
      {"  42", 42},
      {"0", 0},
      {"007", 7},
      {"0x10", 0},
      {"18446744073709551615", UINT64_MAX},
  };
  for (const auto& c : cases) {
    auto got = toUint64(c.v);
    // This asserts before dereferencing, so a failing case stops with its own error message.
    ASSERT_TRUE(got.ok()) << c.v.dump() << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.v.dump();
  }
}

// Strings are stricter than numbers: "-5" and "+5" are refused even though the number -5 converts.
// A decimal string too large for 64 bits reports the quoted text with "value out of range".
TEST(ToUint64, Failures) {
  struct Case {
    json v;
    const char* message;
  };
  const Case cases[] = {
      {"", "unexpected EOF"},
      {"abc", "expected integer"},
      {"-5", "expected integer"},
      {"+5", "expected integer"},
      {"18446744073709551616", "parsing \"18446744073709551616\": value out of range"},
      {true, "cannot convert bool to uint64"},
      {nullptr, "cannot convert <nil> to uint64"},
      {json::array(), "cannot convert array to uint64"},
      {json::object(), "cannot convert object to uint64"},
  };
  for (const auto& c : cases) {
    auto got = toUint64(c.v);
    ASSERT_FALSE(got.ok()) << c.v.dump();
    EXPECT_EQ(got.error().Message(), c.message) << c.v.dump();
    // toInt is run on the same inputs to show that it fails with the identical message.
    auto asInt = toInt(c.v);
    ASSERT_FALSE(asInt.ok());
    EXPECT_EQ(asInt.error().Message(), c.message);
  }
}

// toInt reads the unsigned result as signed. "18446744073709551615" becomes UINT64_MAX, which
// reads as -1. 1e300 becomes 1<<63, which reads as INT64_MIN.
TEST(ToInt, ReinterpretsAsSigned) {
  EXPECT_EQ(*toInt(-3), -3);
  EXPECT_EQ(*toInt("18446744073709551615"), -1);
  EXPECT_EQ(*toInt(1e300), INT64_MIN);
  EXPECT_EQ(*toInt(2.5), 2);
}

// A number is true exactly when it is nonzero, so -0.0 is false and 0.1 is true. The string
// "true", null and arrays are refused and named by their type.
TEST(ToBool, Conversions) {
  struct Case {
    json v;
    bool want;
  };
  const Case cases[] = {{true, true}, {false, false}, {0, false}, {-0.0, false}, {0.1, true}, {2, true}};
  for (const auto& c : cases) {
    auto got = toBool(c.v);
    ASSERT_TRUE(got.ok()) << c.v.dump();
    EXPECT_EQ(*got, c.want) << c.v.dump();
  }
  const std::pair<json, const char*> failures[] = {
      {"true", "cannot convert string to bool"},
      {nullptr, "cannot convert <nil> to bool"},
      {json::array({true}), "cannot convert array to bool"},
  };
  for (const auto& [v, message] : failures) {
    auto got = toBool(v);
    ASSERT_FALSE(got.ok()) << v.dump();
    EXPECT_EQ(got.error().Message(), message);
  }
}

// Hex pairs map to bytes in the order written, with no reversal, and either case is accepted. "Ab"
// becomes byte 0 = 0xAB, and the final "07" becomes byte 31.
TEST(ParseHash, BytesInTheOrderGiven) {
  std::string hex(64, '0');
  hex[0] = 'A';
  hex[1] = 'b';
  hex[63] = '7';
  auto h = parseHash(hex);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ((*h)[0], 0xAB);
  EXPECT_EQ((*h)[31], 0x07);
}

// A non-string reports its type name, and a JSON number is named float64. An even-length string of
// the wrong size reports half its length in bytes, so 62 characters give 31 bytes.
TEST(ParseHash, Failures) {
  const std::pair<json, std::string> cases[] = {
      {5, "expected string, got float64"},
      {nullptr, "expected string, got <nil>"},
      {true, "expected string, got bool"},
      {std::string(62, 'a'), "expected 32-byte hash, got 31 bytes"},
      {std::string(66, 'a'), "expected 32-byte hash, got 33 bytes"},
      {"", "expected 32-byte hash, got 0 bytes"},
  };
  for (const auto& [v, message] : cases) {
    auto got = parseHash(v);
    ASSERT_FALSE(got.ok()) << v.dump();
    EXPECT_EQ(got.error().Message(), message);
  }
  // An odd length, or a non-hex character, fails as invalid hex before any size check. Only the
  // message prefix is fixed.
  for (const std::string& bad : {std::string(63, 'a'), std::string(63, 'a') + "g"}) {
    auto got = parseHash(bad);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message().rfind("invalid hex: ", 0), 0u) << got.error().Message();
  }
}

}  // namespace
}  // namespace crvn::rpc

/*
 * Tests the literal parsers that config options use. ParseBoolLiteral yields an empty optional for
 * anything beyond six spellings each of true and false. ParseInt64Literal returns either a value
 * or an error whose message is "invalid syntax" or "value out of range". Integers take an optional
 * sign, 0x, 0o or 0b prefixes in either case, a leading 0 as octal, and single underscores between
 * digits or after a prefix.
 */
#include "config/literals.h"

#include <gtest/gtest.h>

#include <limits>

namespace crvn::config {
namespace {

TEST(ParseBoolLiteral, AcceptsOnlyTheUsualSpellings) {
  for (const char* t : {"1", "t", "T", "true", "TRUE", "True"}) EXPECT_EQ(ParseBoolLiteral(t), true) << t;
  for (const char* f : {"0", "f", "F", "false", "FALSE", "False"}) EXPECT_EQ(ParseBoolLiteral(f), false) << f;
  // Mixed case like tRUE, surrounding spaces and the empty string are all rejected.
  for (const char* bad : {"", "yes", "no", "tRUE", "2", " true", "on"}) {
    EXPECT_EQ(ParseBoolLiteral(bad), std::nullopt) << bad;
  }
}

TEST(ParseInt64Literal, ValidLiterals) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* text;
    int64_t want;
  };
  // The sign comes before any prefix, as in -0x10. -9223372036854775808 parses though its
  // magnitude exceeds the maximum, so negatives reach int64's minimum.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"125", 125},
      {"+7", 7},
      {"-42", -42},
      {"100_000_000_000", 100'000'000'000},
      {"0x1F", 31},
      {"0XfF", 255},
      {"0x_ff", 255},
      {"0o17", 15},
      {"0O17", 15},
      {"017", 15},
      {"0_17", 15},
      {"00", 0},
      {"0b101", 5},
      {"0B1_0", 2},
      {"-0x10", -16},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"0x7fffffffffffffff", kMax},
  };
  for (const auto& c : cases) {
    auto got = ParseInt64Literal(c.text);
    // ASSERT stops the case before *got could be read from an error.
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseInt64Literal, InvalidLiterals) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A leading 0 means octal, so 08 is a syntax error. Range errors come only from well-formed
  // digits; 18446744073709551616 and 0x1_0000_0000_0000_0000 are both 2^64.
  const Case cases[] = {
      {"", "invalid syntax"},
      {"-", "invalid syntax"},
      {"+-1", "invalid syntax"},
      {"_1", "invalid syntax"},
      {"1_", "invalid syntax"},
      {"1__0", "invalid syntax"},
      {"0x__1", "invalid syntax"},
      {"0_", "invalid syntax"},
      {"0x", "invalid syntax"},
      {"0b", "invalid syntax"},
      {"08", "invalid syntax"},
      {"0o8", "invalid syntax"},
      {"0b2", "invalid syntax"},
      {"0xg", "invalid syntax"},
      {"12a", "invalid syntax"},
      {" 1", "invalid syntax"},
      {"1.5", "invalid syntax"},
      {"9223372036854775808", "value out of range"},
      {"-9223372036854775809", "value out of range"},
      {"18446744073709551616", "value out of range"},
      {"0x1_0000_0000_0000_0000", "value out of range"},
  };
  for (const auto& c : cases) {
    auto got = ParseInt64Literal(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().Message(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace crvn::config

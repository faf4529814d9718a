/*
 * Binds one text, one boolean and one int64 option to a Fields struct and checks the ParseOutcome
 * kind, its message and, on success, the values written through the bound pointers. Each Case runs
 * as a parameterised test named after it. Options take one or two dashes, a joined =value or the
 * next argument; booleans take only joined values. Parsing stops at the first non-option or at
 * "--", and help wins over later errors but not earlier ones. A final test pins the Usage text.
 */
#include "config/option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crvn::config {
namespace {

using Kind = ParseOutcome::Kind;

// One option of each kind, with non-zero defaults so that a wrong write shows.
struct Fields {
  std::string text = "default";
  bool flag = false;
  int64_t count = 5;
};

struct Case {
  std::string name;
  std::vector<std::string> args;
  Kind kind;
  Fields want;
  std::string error;  // expected message (Kind::Error only)
};

// Test listings show the case's name rather than its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A fresh OptionSet per call, so cases share no registered options; values are written into f.
ParseOutcome parseInto(Fields& f, const std::vector<std::string>& args) {
  OptionSet set;
  set.Text("text", &f.text, "a text");
  set.Bool("flag", &f.flag, "a flag");
  set.Int64("count", &f.count, "a number");
  return set.Parse(args);
}

class OptionParserTest : public ::testing::TestWithParam<Case> {};

TEST_P(OptionParserTest, Parses) {
  const Case& c = GetParam();
  Fields got;
  ParseOutcome outcome = parseInto(got, c.args);
  // Checked first, with the message shown, since the remaining checks assume the kind matched.
  ASSERT_EQ(outcome.kind, c.kind) << outcome.message;
  EXPECT_EQ(outcome.message, c.error);
  // On Error or Help the field values are not compared.
  if (c.kind != Kind::Ok) return;
  EXPECT_EQ(got.text, c.want.text);
  EXPECT_EQ(got.flag, c.want.flag);
  EXPECT_EQ(got.count, c.want.count);
}

// In BoolDoesNotTakeNextArg, "false" is a non-option, so parsing stops there and --count 1 is
// never read; count stays 5. A lone "-" likewise stops parsing. Error messages name an option with
// one dash whatever was typed.
const Case kCases[] = {
    // Forms of an option.
    {"NoArgs", {}, Kind::Ok, {}, ""},
    {"OneDashSeparate", {"-text", "v"}, Kind::Ok, {"v", false, 5}, ""},
    {"TwoDashesSeparate", {"--text", "v"}, Kind::Ok, {"v", false, 5}, ""},
    {"OneDashJoined", {"-text=v"}, Kind::Ok, {"v", false, 5}, ""},
    {"TwoDashesJoined", {"--text=a=b"}, Kind::Ok, {"a=b", false, 5}, ""},
    {"JoinedEmptyValue", {"--text="}, Kind::Ok, {"", false, 5}, ""},
    {"SeparateValueMayLookLikeAnOption", {"--text", "--flag"}, Kind::Ok, {"--flag", false, 5}, ""},
    {"LaterOccurrenceWins", {"--count", "1", "-count=2"}, Kind::Ok, {"default", false, 2}, ""},
    // Booleans.
    {"BareBoolIsTrue", {"--flag"}, Kind::Ok, {"default", true, 5}, ""},
    {"BoolJoinedFalse", {"--flag=false"}, Kind::Ok, {"default", false, 5}, ""},
    {"BoolJoinedT", {"-flag=T"}, Kind::Ok, {"default", true, 5}, ""},
    {"BoolDoesNotTakeNextArg", {"--flag", "false", "--count", "1"}, Kind::Ok, {"default", true, 5}, ""},
    {"BoolBadValue", {"--flag=yes"}, Kind::Error, {}, "invalid value \"yes\" for option -flag: invalid syntax"},
    // Integers.
    {"IntDecimal", {"--count", "-12"}, Kind::Ok, {"default", false, -12}, ""},
    {"IntUnderscores", {"--count=100_000"}, Kind::Ok, {"default", false, 100000}, ""},
    {"IntHex", {"--count", "0x10"}, Kind::Ok, {"default", false, 16}, ""},
    {"IntBadSyntax", {"--count", "1__0"}, Kind::Error, {}, "invalid value \"1__0\" for option -count: invalid syntax"},
    {"IntOutOfRange", {"--count=9223372036854775808"}, Kind::Error, {},
     "invalid value \"9223372036854775808\" for option -count: value out of range"},
    // Where parsing stops.
    {"StopsAtFirstNonOption", {"--count", "1", "rest", "--count", "2"}, Kind::Ok, {"default", false, 1}, ""},
    {"LoneDashIsNotAnOption", {"-", "--count", "2"}, Kind::Ok, {}, ""},
    {"DoubleDashEndsOptions", {"--flag", "--", "--count", "2"}, Kind::Ok, {"default", true, 5}, ""},
    {"UnknownAfterStopIsIgnored", {"x", "--nope"}, Kind::Ok, {}, ""},
    // Errors.
    {"UnknownOption", {"--nope"}, Kind::Error, {}, "unknown option: -nope"},
    {"UnknownJoined", {"-nope=1"}, Kind::Error, {}, "unknown option: -nope"},
    {"MissingValue", {"--text"}, Kind::Error, {}, "option needs a value: -text"},
    {"MissingIntValue", {"--flag", "-count"}, Kind::Error, {}, "option needs a value: -count"},
    {"ThreeDashes", {"---text", "v"}, Kind::Error, {}, "bad option syntax: ---text"},
    {"EmptyName", {"-=v"}, Kind::Error, {}, "bad option syntax: -=v"},
    // Help.
    {"HelpShort", {"-h"}, Kind::Help, {}, ""},
    {"HelpLong", {"--help"}, Kind::Help, {}, ""},
    {"HelpOneDashLong", {"-help"}, Kind::Help, {}, ""},
    {"HelpTwoDashShort", {"--h"}, Kind::Help, {}, ""},
    {"HelpAfterOptions", {"--flag", "-h", "--nope"}, Kind::Help, {}, ""},
    {"ErrorBeforeHelpWins", {"--nope", "-h"}, Kind::Error, {}, "unknown option: -nope"},
    {"HelpAfterStopIsIgnored", {"x", "-h"}, Kind::Ok, {}, ""},
};

// gtest builds each test name from Case.name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, OptionParserTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Usage sorts options by name and shows each one's kind in angle brackets, its help and its
// default, with text defaults quoted and an empty one as "".
TEST(OptionSetUsage, ListsOptionsSortedWithKindHelpAndDefault) {
  std::string zeta = "z";
  bool alpha = true;
  int64_t mid = -3;
  std::string empty;
  OptionSet set;
  set.Text("zeta", &zeta, "Last one");
  set.Bool("alpha", &alpha, "First one");
  set.Int64("mid", &mid, "Middle one");
  set.Text("empty", &empty, "No default");
  EXPECT_EQ(set.Usage(),
            "Usage: corvaned [options]\n\nOptions:\n"
            "  --alpha <bool>\n        First one (default: true)\n"
            "  --empty <text>\n        No default (default: \"\")\n"
            "  --mid <integer>\n        Middle one (default: -3)\n"
            "  --zeta <text>\n        Last one (default: \"z\")\n");
}

}  // namespace
}  // namespace crvn::config

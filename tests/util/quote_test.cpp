/*
 * Checks that QuoteText wraps text in double quotes and backslash-escapes quotes, backslashes, tab
 * and newline. NUL, DEL and each byte of invalid UTF-8 become lowercase \xNN, while valid
 * multibyte UTF-8 is kept.
 */
#include "util/quote.h"

#include <gtest/gtest.h>

namespace crvn::util {
namespace {

TEST(QuoteText, EscapesWhatCannotBeShownAsIs) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"Testnet", "\"Testnet\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\n", "\"tab\\tnl\\n\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"\x7f", "\"\\x7f\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},          // valid UTF-8 stays
      {"bad\xC3", "\"bad\\xc3\""},                  // truncated sequence
      {"\xC0\xAF", "\"\\xc0\\xaf\""},               // overlong form
      {"\xED\xA0\x80", "\"\\xed\\xa0\\x80\""},      // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteText(c.text), c.want);
}

}  // namespace
}  // namespace crvn::util

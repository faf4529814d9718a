/*
 * Checks that Log writes a single line to stderr: a local date-time stamp, a space, then the
 * message with {} filled in. It also checks that FormatLogTime renders seconds since the Unix
 * epoch in a fixed 19-character form.
 */
#include "util/log.h"

#include <gtest/gtest.h>

#include <cctype>

namespace crvn::util {
namespace {

// True when text has the shape "YYYY/MM/DD HH:MM:SS" (digits where the digits go).
bool looksLikeLogTime(std::string_view text) {
  // 'd' marks a position that must be a digit; every other character must match exactly.
  constexpr std::string_view shape = "dddd/dd/dd dd:dd:dd";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    // The cast avoids undefined behaviour from isdigit on negative char values.
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

TEST(Log, LinePrefixIsLocalDateAndTime) {
  testing::internal::CaptureStderr();
  Log("Database opened at {}", "/tmp/x");
  std::string line = testing::internal::GetCapturedStderr();
  // More than 20 ensures the 19-character stamp, the space and some message are all present.
  ASSERT_GT(line.size(), 20u) << line;
  EXPECT_TRUE(looksLikeLogTime(std::string_view(line).substr(0, 19))) << line;
  EXPECT_EQ(line.substr(19), " Database opened at /tmp/x\n");
}

TEST(Log, TimeFormatIsFixedWidth) {
  // Forcing UTC makes local-time conversion give the same answer on any machine. This also changes
  // the environment for later tests in the process.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatLogTime(1776472889), "2026/04/18 00:41:29");
  EXPECT_EQ(FormatLogTime(0), "1970/01/01 00:00:00");
}

}  // namespace
}  // namespace crvn::util

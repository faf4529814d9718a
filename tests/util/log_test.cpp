#include "util/log.h"

#include <gtest/gtest.h>

#include <regex>

namespace crvn::util {
namespace {

TEST(Log, LinePrefixIsLocalDateAndTime) {
  testing::internal::CaptureStderr();
  Log("Database opened at {}", "/tmp/x");
  std::string line = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Database opened at /tmp/x\n)")))
      << line;
}

}  // namespace
}  // namespace crvn::util

/*
 * Tests the path helpers: CleanPath normalisation, JoinPath, expandPath's expansion of the home
 * directory and environment variables, and how defaultDataDir picks its base directory. Every test
 * that reads the environment sets the variables it needs through a ScopedEnv. Passing std::nullopt
 * for a variable means it should be absent.
 */
#include "config/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/scoped_env.h"

namespace crvn::config {
namespace {

using Var = std::optional<std::string>;

TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Worked cases: in "a/b/../../..", the two ".." elements remove b and then a, and the third has
  // nothing left to remove in a relative path, so it stays as "..". In "/../a", a ".." at the root
  // is dropped. A result that would be empty becomes ".".
  const Case cases[] = {
      {"", "."},        {"/", "/"},           {"a//b/", "a/b"}, {"/a/./b", "/a/b"},
      {"a/../b", "b"},  {"../a", "../a"},     {"/../a", "/a"},  {"a/..", "."},
      {"./", "."},      {"a/b/../../..", ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

TEST(JoinPath, SkipsEmptyElementsAndCleans) {
  EXPECT_EQ(JoinPath("/data/", "testnet"), "/data/testnet");
  EXPECT_EQ(JoinPath("", "testnet"), "testnet");
  EXPECT_EQ(JoinPath("/data", ""), "/data");
  // When both elements are empty the result is "", not the "." that CleanPath("") gives.
  EXPECT_EQ(JoinPath("", ""), "");
}

TEST(ExpandPath, Table) {
  testing::ScopedEnv env;
  env.Set("HOME", "/home/tester");
  env.Set("TMP", "/tmp/t");
  // With CRVN_UNSET_VAR absent, "$CRVN_UNSET_VAR/x" expands to the empty string followed by "/x".
  env.Set("CRVN_UNSET_VAR", std::nullopt);
  struct Case {
    const char* in;
    const char* want;
  };
  // Only the $NAME and ${NAME} forms are expanded. "%TMP%", a lone trailing "$", "$-" and an
  // unclosed "${TMP" stay as written. "$TMPx" reads the variable TMPx, which this test leaves
  // unset, so it becomes empty.
  const Case cases[] = {
      {"~", "/home/tester"},
      {"~/x", "/home/tester/x"},
      {"~/", "/home/tester"},
      {"~x", "~x"},                 // only "~" and "~/" name the home directory
      {"a/~/b", "a/~/b"},
      {"$TMP/x", "/tmp/t/x"},
      {"${TMP}/x", "/tmp/t/x"},
      {"a${TMP}b", "a/tmp/tb"},
      {"$TMPx", ""},                 // the name runs to the last name character
      {"$CRVN_UNSET_VAR/x", "/x"},
      {"%TMP%/x", "%TMP%/x"},
      {"cost$", "cost$"},
      {"$-x", "$-x"},
      {"${TMP", "${TMP"},
  };
  for (const auto& c : cases) EXPECT_EQ(expandPath(c.in), c.want) << c.in;
}

TEST(DefaultDataDir, PicksTheFirstSetVariable) {
  struct Case {
    Var appData, userProfile, home;
    const char* want;
  };
  // Order: APPDATA gets "Corvaned" appended, then USERPROFILE or HOME get ".corvaned". An empty
  // value counts as unset, and a trailing slash is removed by cleaning.
  const Case cases[] = {
      {"/roam", "/profile", "/home/u", "/roam/Corvaned"},
      {"", "/profile", "/home/u", "/profile/.corvaned"},
      {std::nullopt, "/profile/", "/home/u", "/profile/.corvaned"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.corvaned"},
      {"", "", "/home/u/", "/home/u/.corvaned"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    env.Set("APPDATA", c.appData);
    env.Set("USERPROFILE", c.userProfile);
    env.Set("HOME", c.home);
    EXPECT_EQ(defaultDataDir(), c.want);
  }
}

TEST(DefaultDataDir, WithoutHomeFallsBackToPasswdOrRelative) {
  testing::ScopedEnv env;
  env.Set("APPDATA", std::nullopt);
  env.Set("USERPROFILE", std::nullopt);
  env.Set("HOME", std::nullopt);
  std::string dir = defaultDataDir();
  // The password database usually knows the user; if it does not, the relative
  // directory is used.
  EXPECT_TRUE(dir == ".corvaned" || (dir.starts_with("/") && dir.ends_with("/.corvaned"))) << dir;
}

}  // namespace
}  // namespace crvn::config

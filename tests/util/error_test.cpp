/*
 * Checks that Wrap joins context words with ": ", outermost first, and that Is finds a sentinel
 * anywhere in the chain by identity, not by text. An empty Error stays empty through Wrap, and
 * Result holds either a value or an error.
 */
#include "util/error.h"

#include <gtest/gtest.h>

#include "util/result.h"

namespace crvn::util {
namespace {

const Error kSentinel = Error::New("key not found");

TEST(Error, WrapKeepsSentinelReachableAndPrefixesWords) {
  Error wrapped = Wrap(Wrap(kSentinel, "load block"), "block validation failed");
  EXPECT_EQ(wrapped.Message(), "block validation failed: load block: key not found");
  EXPECT_TRUE(Is(wrapped, kSentinel));
  EXPECT_TRUE(Is(kSentinel, kSentinel));
}

TEST(Error, IsComparesIdentityNotText) {
  Error sameText = Error::New("key not found");
  // Same text from a separate New is a different error.
  EXPECT_FALSE(Is(sameText, kSentinel));
  EXPECT_FALSE(Is(Error(), kSentinel));
  EXPECT_FALSE(Is(kSentinel, Error()));
}

TEST(Error, WrappingNothingStaysNothing) {
  // An empty Error converts to false and wrapping it adds nothing.
  EXPECT_FALSE(Wrap(Error(), "context"));
  EXPECT_EQ(Error().Message(), "");
}

TEST(Result, HoldsValueOrError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  EXPECT_FALSE(good.error());

  Result<int> bad = kSentinel;
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(Is(bad.error(), kSentinel));
}

}  // namespace
}  // namespace crvn::util

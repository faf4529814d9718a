/*
 * Tests MineBlock on an easy header. It checks that the search finds the lowest nonce whose hash
 * meets the bits, that a stop requested before the call returns false with the nonce at 0 and no
 * progress reports, and that the progress callback can end a search whose target is out of reach.
 */
#include "consensus/pow.h"

#include <gtest/gtest.h>

#include "consensus/difficulty.h"

namespace crvn::consensus {
namespace {

// kPowLimitBits keeps the target wide, so a winning nonce turns up within a few tries. The
// starting nonce 12345 shows that the search does not begin from the incoming nonce.
primitives::BlockHeader easyHeader() {
  primitives::BlockHeader h;
  h.Bits = kPowLimitBits;
  h.Timestamp = 1776472889;
  h.Height = 7;
  h.Nonce = 12345;
  return h;
}

TEST(MineBlock, FindsNonceThatMeetsBits) {
  auto header = easyHeader();
  std::stop_source never;
  ASSERT_TRUE(MineBlock(never.get_token(), header));
  EXPECT_TRUE(HashMeetsDifficulty(CRVNHash(header), header.Bits));
  EXPECT_EQ(CRVNHash(header), header.Hash());
  // The search starts from nonce 0, so every earlier nonce failed.
  for (uint64_t n = 0; n < header.Nonce; ++n) {
    auto earlier = header;
    earlier.Nonce = n;
    EXPECT_FALSE(HashMeetsDifficulty(earlier.Hash(), earlier.Bits));
  }
}

TEST(MineBlock, CancelledBeforeStartLeavesNonceAtZero) {
  auto header = easyHeader();
  std::stop_source source;
  source.request_stop();
  int reports = 0;
  // The stop is already requested, so MineBlock returns false at once, the nonce is reset to 0 and
  // the callback never runs.
  EXPECT_FALSE(MineBlock(source.get_token(), header, [&](uint64_t) { ++reports; }));
  EXPECT_EQ(header.Nonce, 0u);
  EXPECT_EQ(reports, 0);
}

TEST(MineBlock, UnreachableTargetStopsOnCancelAndReportsProgress) {
  auto header = easyHeader();
  // The length byte 1 drops two mantissa bytes from 0x010000, which leaves a target of 1.
  header.Bits = 0x01010000;  // target 1: practically unreachable
  std::stop_source source;
  std::vector<uint64_t> reports;
  // The callback requests a stop on its first report, so exactly one report arrives, carrying a
  // nonce past 0.
  bool found = MineBlock(source.get_token(), header, [&](uint64_t nonce) {
    reports.push_back(nonce);
    source.request_stop();
  });
  EXPECT_FALSE(found);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_GT(reports[0], 0u);
}

}  // namespace
}  // namespace crvn::consensus

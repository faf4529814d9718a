// The batched nonce search over the proof-of-work kernels, against plain loops
// over the library digest.
#include <gtest/gtest.h>

#include <stop_token>
#include <vector>

#include "consensus/difficulty.h"
#include "consensus/pow.h"
#include "crypto/keccak/pow_hasher.h"
#include "primitives/block.h"

namespace crvn::consensus {
namespace {

using crypto::keccak::AvailablePowHashers;

// A short chain mined the ordinary way: each kernel reproduces every block hash
// when started on the block's own nonce.
TEST(PowHasher, EveryKernelReproducesMinedChain) {
  std::vector<primitives::BlockHeader> chain;
  primitives::BlockHeader header;
  header.Bits = 0x207fffff;
  header.Timestamp = 1776472889;
  for (uint64_t height = 0; height < 6; ++height) {
    header.Height = height;
    header.MerkleRoot[0] = static_cast<uint8_t>(height * 37);
    header.Timestamp += 60;
    ASSERT_TRUE(MineBlock(std::stop_source().get_token(), header));
    chain.push_back(header);
    header.PreviousHash = header.Hash();
  }
  for (const auto& hasher : AvailablePowHashers()) {
    for (const auto& block : chain) {
      std::vector<Hash32> out(hasher.Lanes);
      hasher.Hash(block.Serialize().data(), block.Nonce, out.data());
      EXPECT_EQ(out[0], block.Hash()) << hasher.Name << " height " << block.Height;
    }
  }
}

// The batched search must still return the lowest winning nonce, whatever the
// batch width; a plain loop over the library digest is the reference.
TEST(MineBlock, FindsSameFirstNonceAsPlainLoop) {
  const std::vector<uint32_t> bits = {0x207fffff, 0x1f7fffff, 0x1f0fffff};
  for (uint32_t b : bits) {
    for (uint64_t height = 1; height <= 3; ++height) {
      primitives::BlockHeader header;
      header.Bits = b;
      header.Height = height;
      header.Timestamp = 1776472889 + static_cast<int64_t>(height);
      header.Nonce = 999;  // the search ignores the incoming nonce

      auto expected = header;
      for (expected.Nonce = 0;; ++expected.Nonce) {
        if (HashMeetsDifficulty(expected.Hash(), b)) break;
      }
      ASSERT_TRUE(MineBlock(std::stop_source().get_token(), header));
      EXPECT_EQ(header.Nonce, expected.Nonce) << std::hex << "bits " << b << " height " << height;
    }
  }
}

}  // namespace
}  // namespace crvn::consensus

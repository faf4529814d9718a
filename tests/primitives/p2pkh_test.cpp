/*
 * Checks that the pay-to-pubkey-hash script places a 20-byte hash between fixed opcodes, and that
 * recognition and extraction accept only that exact 25-byte shape.
 */
#include "primitives/p2pkh.h"

#include <gtest/gtest.h>

#include "test_bytes.h"

namespace crvn::primitives {
namespace {

using testing::Hex;

Hash20 sampleHash() {
  Hash20 h;
  for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<uint8_t>(0xC0 + i);
  return h;
}

TEST(P2PKH, ScriptWrapsTheHashInTheTemplate) {
  const Bytes script = P2PKHScript(sampleHash());
  EXPECT_EQ(script, Hex("76a914 c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3 88ac"));
  EXPECT_EQ(ExtractP2PKHHash(script), sampleHash());
}

TEST(P2PKH, RecognisesOnlyTheExactTemplate) {
  const Bytes good = P2PKHScript(sampleHash());
  struct Case {
    std::string name;
    Bytes script;
    bool want;
  };
  std::vector<Case> cases = {
      {"template", good, true},
      {"any hash bytes", P2PKHScript(Hash20{}), true},
      {"empty", {}, false},
      {"24 bytes", Bytes(good.begin(), good.end() - 1), false},
      {"one trailing byte", [&] { Bytes b = good; b.push_back(0xAC); return b; }(), false},
  };
  // Flipping the low bit of bytes 0, 1, 2, 23 and 24 alters each fixed template byte, whereas the
  // all-zero hash case shows that bytes 3 to 22 may hold any value.
  for (size_t at : {0u, 1u, 2u, 23u, 24u}) {
    Bytes altered = good;
    altered[at] ^= 0x01;
    cases.push_back({"opcode at " + std::to_string(at) + " altered", altered, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsP2PKHScript(c.script), c.want);
    EXPECT_EQ(ExtractP2PKHHash(c.script).has_value(), c.want);
  }
}

}  // namespace
}  // namespace crvn::primitives

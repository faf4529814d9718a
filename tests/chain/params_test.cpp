/*
 * Checks the chain parameters: the network magic bytes, and the admin script derived from a
 * Base58Check address and a fee. The script is empty whenever the address cannot be decoded to a
 * 20-byte hash or the fee is not positive. The address version byte plays no part.
 */
#include "chain/params.h"

#include <gtest/gtest.h>

#include "crypto/base58.h"
#include "util/hex.h"

namespace crvn::chain {
namespace {

TEST(ChainParams, MagicBytesAreNetMostSignificantFirst) {
  using Magic = std::array<uint8_t, 4>;
  // Most significant first means the array reads in the same order as the network value, 'C'
  // first.
  EXPECT_EQ(MainNetParams().MagicBytes(), (Magic{'C', 'R', 'V', 'N'}));
  EXPECT_EQ(TestNetParams().MagicBytes(), (Magic{'C', 'R', 'v', 'n'}));
}

TEST(ChainParams, MainNetAdminScriptPaysTheAdminHash) {
  const Bytes script = MainNetParams().AdminScript();
  EXPECT_EQ(util::HexEncode(script),
            "76a914eddc943cf4fcb2bb1f0f74b84f441520dce9873f88ac");
}

TEST(ChainParams, AdminScriptIsEmptyWithoutAUsableAddressAndFee) {
  std::string badChecksum(kMainNetAdminAddress);
  // Always changes the last character, so the checksum no longer matches.
  badChecksum.back() = badChecksum.back() == 'X' ? 'Y' : 'X';
  // Version 50 over 19 bytes has a valid checksum, but the payload is one byte short of a 20-byte
  // hash.
  const std::string shortPayload = crypto::Base58CheckEncode(50, Bytes(19, 0x01));

  struct Case {
    const char* name;
    std::string address;
    int64_t fee;
  };
  const std::vector<Case> cases = {
      {"no address", "", 10},
      {"fee 0", std::string(kMainNetAdminAddress), 0},
      {"negative fee", std::string(kMainNetAdminAddress), -1},
      {"bad checksum", badChecksum, 10},
      {"character outside the alphabet", "0" + std::string(kMainNetAdminAddress).substr(1), 10},
      {"19-byte payload", shortPayload, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainParams p = MainNetParams();
    p.AdminAddress = c.address;
    p.AdminFeeAtoms = c.fee;
    EXPECT_TRUE(p.AdminScript().empty());
  }
  // The test network's own parameters give no admin script.
  EXPECT_TRUE(TestNetParams().AdminScript().empty());
}

TEST(ChainParams, AdminScriptIgnoresTheAddressVersion) {
  Hash20 hash;
  hash.fill(0x42);
  ChainParams p = TestNetParams();
  // Version 0x00 still yields a script over the same 20-byte hash.
  p.AdminAddress = crypto::Base58CheckEncode(0x00, hash);
  p.AdminFeeAtoms = 1;
  EXPECT_EQ(util::HexEncode(p.AdminScript()),
            "76a914" + util::HexEncode(hash) + "88ac");
}

}  // namespace
}  // namespace crvn::chain

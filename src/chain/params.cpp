/*
 * Builds the two fixed network parameter sets from one shared base, and derives a set's P2P magic
 * bytes and admin fee output script from its fields. Each set is built on its first call into a
 * function-local static and then returned by reference.
 */
#include "chain/params.h"

#include "crypto/base58.h"
#include "primitives/p2pkh.h"

namespace crvn::chain {

namespace {

// Values both networks share; each builder starts from a copy and then sets its own name, magic,
// ports, genesis time and address version.
ChainParams commonParams() {
  ChainParams p;
  p.GenesisBits = 0x207fffff;
  p.InitialReward = 5'000'000'000;  // 50 coins
  p.HalvingInterval = 210'000;
  p.RetargetInterval = 2016;
  p.BlockTime = 120;
  return p;
}

ChainParams buildMainNet() {
  ChainParams p = commonParams();
  p.Name = "mainnet";
  p.Net = 0x4352564E;  // "CRVN"
  p.DefaultPort = "9333";
  p.RPCPort = "9332";
  p.GenesisTimestamp = 1776472889;  // 2026-04-18 00:41:29 UTC
  p.AdminAddress = std::string(kMainNetAdminAddress);
  p.AdminFeeAtoms = 10;
  p.AddressVersion = 50;
  return p;
}

ChainParams buildTestNet() {
  ChainParams p = commonParams();
  p.Name = "testnet";
  p.Net = 0x4352766E;  // "CRvn"
  p.DefaultPort = "19333";
  p.RPCPort = "19332";
  p.GenesisTimestamp = 1745452800;  // 2025-04-24 00:00:00 UTC
  // Testnet leaves AdminAddress empty and AdminFeeAtoms at 0, so its AdminScript() returns an
  // empty script.
  p.AddressVersion = 111;
  return p;
}

}  // namespace

std::array<uint8_t, 4> ChainParams::MagicBytes() const {
  return {static_cast<uint8_t>(Net >> 24), static_cast<uint8_t>(Net >> 16),
          static_cast<uint8_t>(Net >> 8), static_cast<uint8_t>(Net)};
}

Bytes ChainParams::AdminScript() const {
  if (AdminAddress.empty() || AdminFeeAtoms <= 0) return {};
  auto decoded = crypto::Base58CheckDecode(AdminAddress);
  if (!decoded) return {};
  Hash20 hash;
  if (decoded->payload.size() != hash.size()) return {};
  std::copy(decoded->payload.begin(), decoded->payload.end(), hash.begin());
  return primitives::P2PKHScript(hash);
}

const ChainParams& MainNetParams() {
  static const ChainParams params = buildMainNet();
  return params;
}

const ChainParams& TestNetParams() {
  static const ChainParams params = buildTestNet();
  return params;
}

}  // namespace crvn::chain

#pragma once
// Network parameter sets: every constant that differs between mainnet and testnet.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/bytes.h"

namespace crvn::chain {

// The address that receives the admin fee on mainnet (version byte 50).
inline constexpr std::string_view kMainNetAdminAddress = "MVarczgtUqW9mmaHWdSwBc84ZcLcpUvNfW";

struct ChainParams {
  std::string Name;               // "mainnet" or "testnet"
  uint32_t Net = 0;               // the P2P magic read as a big-endian number
  std::string DefaultPort;        // P2P port, informational
  std::string RPCPort;            // RPC port, informational
  Hash32 GenesisHash{};           // zero in the fixed sets; filled when the chain opens
  uint32_t GenesisBits = 0;       // compact target of the genesis block
  int64_t GenesisTimestamp = 0;   // seconds since the Unix epoch
  int64_t InitialReward = 0;      // atoms per block before the first halving
  uint64_t HalvingInterval = 0;   // blocks between subsidy halvings
  uint64_t RetargetInterval = 0;  // blocks per difficulty window
  int64_t BlockTime = 0;          // target seconds per block
  std::string AdminAddress;       // empty when the network charges no admin fee
  int64_t AdminFeeAtoms = 0;      // 0 when the network charges no admin fee
  uint8_t AddressVersion = 0;     // version byte of this network's addresses
  std::map<uint64_t, Hash32> Checkpoints;
  std::vector<std::string> SeedPeers;  // host:port

  // Net's four bytes, most significant first: the P2P message magic.
  std::array<uint8_t, 4> MagicBytes() const;

  // The 25-byte P2PKH script over AdminAddress's payload; empty when there is no
  // address, the fee is 0 or negative, the address fails to decode or its payload is
  // not 20 bytes. The address's version byte is not checked.
  Bytes AdminScript() const;
};

// The fixed mainnet set, built once on first use.
const ChainParams& MainNetParams();

// The fixed testnet set, built once on first use.
const ChainParams& TestNetParams();

}  // namespace crvn::chain

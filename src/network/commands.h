#pragma once
// The command names carried in the frame header, one per message kind.

#include <string_view>

namespace crvn::network {

inline constexpr std::string_view kCmdVersion = "version";
inline constexpr std::string_view kCmdVerack = "verack";
inline constexpr std::string_view kCmdPing = "ping";
inline constexpr std::string_view kCmdPong = "pong";
inline constexpr std::string_view kCmdInv = "inv";
inline constexpr std::string_view kCmdGetData = "getdata";
inline constexpr std::string_view kCmdTx = "tx";
inline constexpr std::string_view kCmdBlock = "block";
inline constexpr std::string_view kCmdGetBlocks = "getblocks";
inline constexpr std::string_view kCmdHeaders = "headers";

}  // namespace crvn::network

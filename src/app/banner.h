#pragma once
// The start-up banner written to standard output.

#include <ostream>
#include <string_view>

#include "config/config.h"

namespace crvn::app {

inline constexpr std::string_view kVersion = "0.1.0-dev";

// Writes the banner for cfg on the named network: version, network, data directory,
// listen addresses and, when mining, the thread count and the GPU line. Never fails.
void WriteBanner(std::ostream& out, const config::Config& cfg, std::string_view networkName);

}  // namespace crvn::app

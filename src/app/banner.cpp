/*
 * Builds the whole banner in one string, framed by blank lines, and writes it with one flush; the
 * thread line appears only when mining, the GPU line only when GPU is also set.
 */
#include "app/banner.h"

#include <fmt/format.h>

namespace crvn::app {

void WriteBanner(std::ostream& out, const config::Config& cfg, std::string_view networkName) {
  std::string text = "\n";
  text += fmt::format("  Corvaned v{}\n", kVersion);
  text += fmt::format("  Network:      {}\n", networkName);
  text += fmt::format("  Data dir:     {}\n", cfg.DataDir);
  text += fmt::format("  P2P:          {}\n", cfg.P2PAddr);
  text += fmt::format("  RPC:          {}\n", cfg.RPCAddr);
  if (cfg.Mine) {
    text += fmt::format("  Mine threads: {}\n", cfg.MineThreads);
    if (cfg.GPU) text += "  GPU mining:   enabled\n";
  }
  text += "\n";
  out << text << std::flush;
}

}  // namespace crvn::app

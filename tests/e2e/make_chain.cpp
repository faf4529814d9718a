// Writes a testnet chain for the end-to-end tests: opens (creating if needed) the
// store under "<data-dir>/testnet/chaindata", mines coinbase-only blocks on its
// tip up to the given height, and prints the tip's hash. With a third argument it
// also builds and mines the block after the tip, without storing it, and writes
// that block's serialization to the named file, for a test to hand to a node.
// With --branch N the coinbases carry extra nonce N, so chains written with
// different N part after the genesis block.
//
// Usage: make_chain [--branch N] <data-dir> <height> [<next-block-file>]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "chain_fixture.h"
#include "util/hex.h"

using namespace crvn;
using namespace crvn::chain::testutil;

namespace {

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t branch = 0;
  if (argc > 2 && std::string(argv[1]) == "--branch") {
    branch = std::strtoull(argv[2], nullptr, 10);
    argv += 2;
    argc -= 2;
  }
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: make_chain [--branch N] <data-dir> <height> [<next-block-file>]\n");
    return 2;
  }
  const std::filesystem::path storeDir = std::filesystem::path(argv[1]) / "testnet" / "chaindata";
  std::error_code ec;
  std::filesystem::create_directories(storeDir, ec);
  if (ec) {
    std::fprintf(stderr, "create %s: %s\n", storeDir.c_str(), ec.message().c_str());
    return 1;
  }
  const uint64_t height = std::strtoull(argv[2], nullptr, 10);
  ChainHarness h(chain::TestNetParams(), storeDir.string());
  while (h.Chain().BestHeight() < height) {
    if (util::Error err = h.Submit(BlockRecipe().ExtraNonce(branch))) {
      std::fprintf(stderr, "block at height %llu: %s\n",
                   static_cast<unsigned long long>(h.Chain().BestHeight() + 1), err.Message().c_str());
      return 1;
    }
  }
  if (argc == 4 && !writeFile(argv[3], h.NextBlock().Serialize())) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  std::printf("%s\n", util::HexEncode(h.Chain().BestHash()).c_str());
  return 0;
}

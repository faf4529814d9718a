// Opens a testnet chain in the given data directory and accepts mined blocks on
// its tip until the given height, printing "height N" after each. From height 101
// on every block also spends the matured coinbase output of the block 100 below,
// so that UTXO records, undo records and address entries change with each block.
// The crash test kills it at arbitrary points.
//
// Usage: chain_writer <data-dir> <max-height>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "chain_fixture.h"

using namespace crvn;
using namespace crvn::chain::testutil;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: chain_writer <data-dir> <max-height>\n");
    return 2;
  }
  const uint64_t maxHeight = std::strtoull(argv[2], nullptr, 10);
  ChainHarness h(chain::TestNetParams(), argv[1]);
  const TestKey payees[] = {MakeKey(0x07), MakeKey(0x08), MakeKey(0x09)};
  for (uint64_t height = h.Chain().BestHeight() + 1; height <= maxHeight; ++height) {
    BlockRecipe shape;
    if (height > 100) {
      const Coin coin = h.CoinbaseCoin(height - 100);
      shape.txs.push_back(h.Spend(h.Miner(), {coin},
                                 {{coin.value / 2, payees[height % 3].script},
                                  {coin.value / 2 - 1000, h.Miner().script}}));
    }
    if (util::Error err = h.Submit(shape)) {
      std::fprintf(stderr, "block at height %llu: %s\n", static_cast<unsigned long long>(height),
                   err.Message().c_str());
      return 1;
    }
    std::printf("height %llu\n", static_cast<unsigned long long>(height));
    std::fflush(stdout);
  }
  return 0;
}

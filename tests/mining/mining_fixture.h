#pragma once
// A chain over a real store in a temporary directory with a pool beside it, for
// the template, miner and sweeper tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "chain/params.h"
#include "chain_fixture.h"
#include "mempool/tx_pool.h"
#include "primitives/block.h"

namespace crvn::mining::testing {

using chain::testutil::ChainHarness;
using chain::testutil::Coin;
using chain::testutil::TempDir;
using chain::testutil::TestKey;

class MiningChain {
 public:
  explicit MiningChain(const chain::ChainParams& params)
      : harness_(params, dir_.Path()), pool_(mempool::TxPool::NewTxPool(0)) {}

  ChainHarness& H() { return harness_; }
  chain::Blockchain& Chain() { return harness_.Chain(); }
  mempool::TxPool& Pool() { return *pool_; }

  // Mines count blocks whose coinbases pay nobody this test watches.
  void MineToOthers(int count);

  // Mines a block whose coinbase pays value to script (and the admin fee, when the
  // network charges one); the miner's output is its first. Returns that coin.
  Coin MineCoinbaseTo(const Bytes& script, int64_t value);

 private:
  TempDir dir_;
  ChainHarness harness_;
  std::unique_ptr<mempool::TxPool> pool_;
};

// The mainnet parameters: an admin fee of 10 atoms to the admin address.
chain::ChainParams MainNet();
// The testnet parameters: no admin fee.
chain::ChainParams TestNet();

}  // namespace crvn::mining::testing

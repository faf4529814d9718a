#pragma once
// The node's lifetime: start-up stages, waiting for a stop request, and shutdown.
// Every start-up failure is fatal (logged, process ends with status 1).

#include <memory>
#include <string>

#include "app/io_threads.h"
#include "chain/blockchain.h"
#include "chain/params.h"
#include "config/config.h"
#include "mempool/tx_pool.h"
#include "mining/cpu_miner.h"
#include "mining/payout_sweeper.h"
#include "network/server.h"
#include "rpc/server.h"
#include "storage/engine_db.h"

namespace crvn::app {

// The store's directory name inside the data directory.
inline constexpr std::string_view kChainDataDirName = "chaindata";

class Node {
 public:
  // Takes the configuration and a private copy of its network's parameters.
  explicit Node(config::Config cfg);

  // Creates <DataDir>/chaindata and opens the store there; fatal on failure.
  void OpenStore();

  // Opens the chain on the store (the genesis block is written on first start);
  // fatal "Initialize blockchain: %v" on failure.
  void OpenChain();

  // Creates the empty transaction pool, bounded by max-mempool megabytes.
  void OpenPool();

  // Starts the peer server on the P2P address (fatal "Start P2P server on %s: %v")
  // and dials the network's and the command line's seed peers.
  void StartP2P();

  // Starts the RPC server on the RPC address; fatal "Start RPC server on %s:
  // %v" for an address that does not split or is not local. A bind failure is
  // only logged by the server, and the node runs on.
  void StartRPC();

  // With mining on: resolves the miner key (fatal "Resolve miner key: %v", "Derive
  // miner public key: %v", "Derive miner address: %v"), logs the reward address and
  // the proof-of-work kernel, starts the CPU miner and hands it to the RPC server.
  // Nothing without mining.
  void StartMiner();

  // With mining on and a payout address: starts the payout sweeper, or logs
  // "Payout sweeper disabled: %v" and goes on without it. Nothing otherwise.
  void StartSweeper();

  // Blocks until an interrupt or terminate signal arrives or the RPC method
  // `stop` asks, and logs which.
  void WaitForStop();

  // Stops the services, newest first, and logs "Shutdown complete.".
  void Shutdown();

  // The last step: closes the store, logging a failure (which is not fatal).
  void CloseStore();

  const config::Config& Cfg() const { return cfg_; }
  const chain::ChainParams& Params() const { return params_; }

 private:
  config::Config cfg_;
  chain::ChainParams params_;
  std::string dbPath_;
  std::unique_ptr<storage::EngineDB> db_;  // declared before bc_, which refers to it
  std::unique_ptr<chain::Blockchain> bc_;
  std::unique_ptr<mempool::TxPool> pool_;
  std::unique_ptr<IoThreads> io_;     // peers
  std::unique_ptr<IoThreads> rpcIo_;  // RPC clients
  std::unique_ptr<network::PeerServer> peerSrv_;  // torn down after io_ stops (CloseStore)
  std::unique_ptr<rpc::Server> rpcSrv_;           // likewise
  crypto::PrivateKey minerKey_{};
  std::unique_ptr<mining::CpuMiner> miner_;
  std::unique_ptr<mining::PayoutSweeper> sweeper_;
};

// Stage 1: the configuration from the command line; fatal
// "Failed to load config: %v" when it is invalid.
config::Config LoadConfigOrDie(int argc, char** argv);

}  // namespace crvn::app

#include "app/node.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <iostream>

#include "app/miner_key.h"
#include "app/miner_status.h"
#include "app/stop_signals.h"
#include "config/paths.h"
#include "crypto/base58.h"
#include "crypto/keccak/pow_hasher.h"
#include "util/hex.h"
#include "util/log.h"

namespace crvn::app {

namespace {

// mkdir -p with mode 0755 for every directory it creates.
std::error_code createDirs(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path current;
  for (const fs::path& part : fs::path(path)) {
    current /= part;
    if (part.empty() || part == "/" || fs::is_directory(current, ec)) continue;
    if (::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  }
  if (!fs::is_directory(path, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace

config::Config LoadConfigOrDie(int argc, char** argv) {
  auto cfg = config::LoadConfig(argc, argv);
  if (!cfg) util::Fatal("Failed to load config: {}", cfg.error().Message());
  return std::move(*cfg);
}

Node::Node(config::Config cfg)
    : cfg_(std::move(cfg)),
      params_(cfg_.Network == "testnet" ? chain::TestNetParams() : chain::MainNetParams()) {}

void Node::OpenStore() {
  dbPath_ = config::JoinPath(cfg_.DataDir, kChainDataDirName);
  if (std::error_code ec = createDirs(dbPath_)) {
    util::Fatal("Create data dir {}: {}", dbPath_, ec.message());
  }
  auto db = storage::OpenEngine(dbPath_);
  if (!db) util::Fatal("Open database at {}: {}", dbPath_, db.error().Message());
  db_ = std::move(*db);
  util::Log("Database opened at {}", dbPath_);
}

void Node::OpenChain() {
  auto bc = chain::Blockchain::NewBlockchain(params_, *db_);
  if (!bc) util::Fatal("Initialize blockchain: {}", bc.error().Message());
  bc_ = std::move(*bc);
  util::Log("Blockchain initialized: height={} tip={}", bc_->BestHeight(),
            util::HexEncode(bc_->BestHash()));
}

void Node::OpenPool() {
  constexpr size_t kBytesPerMegabyte = 1'000'000;
  const size_t maxBytes = cfg_.MaxMempool > 0 ? static_cast<size_t>(cfg_.MaxMempool) * kBytesPerMegabyte : 0;
  pool_ = mempool::TxPool::NewTxPool(maxBytes);
  // After a switch to another branch the transactions of the blocks taken off the
  // main chain wait in the pool again, and those the new branch confirmed leave it.
  // They are announced again, so the peers' pools hold them too.
  bc_->SetReorgListener([this](const chain::Reorganization& reorg) {
    std::vector<primitives::TxRef> returned;
    for (const auto& block : reorg.Disconnected) {
      for (size_t i = 1; i < block.Txs.size(); ++i) {
        if (!pool_->Add(block.Txs[i])) returned.push_back(block.Txs[i]);
      }
    }
    for (const auto& block : reorg.Connected) pool_->RemoveBlock(block);
    size_t pooled = 0;
    for (const auto& tx : returned) {
      if (!pool_->Has(tx->TxID())) continue;
      ++pooled;
      if (peerSrv_) peerSrv_->BroadcastTx(*tx);
    }
    util::Log("Chain reorganized: {} block(s) off, {} on; {} transaction(s) back in the pool",
              reorg.Disconnected.size(), reorg.Connected.size(), pooled);
  });
}

void Node::StartP2P() {
  // Two threads serve every connection; the handlers run on the server's own task.
  constexpr unsigned kIoThreads = 2;
  io_ = std::make_unique<IoThreads>(kIoThreads, "crvn-io");
  peerSrv_ = std::make_unique<network::PeerServer>(io_->Context(), *bc_, *pool_, params_);
  if (util::Error err = peerSrv_->Start(cfg_.P2PAddr)) {
    util::Fatal("Start P2P server on {}: {}", cfg_.P2PAddr, err.Message());
  }
  std::vector<std::string> seeds = params_.SeedPeers;
  seeds.insert(seeds.end(), cfg_.SeedPeers.begin(), cfg_.SeedPeers.end());
  if (!seeds.empty()) {
    util::Log("Connecting to {} seed peer(s)...", seeds.size());
    peerSrv_->ConnectSeeds(seeds);
  }
}

void Node::StartRPC() {
  // RPC clients have threads of their own: a long call (a large block, an address
  // with many outputs, a submitted block) holds up other RPC calls at most, never
  // a peer connection.
  constexpr unsigned kRpcThreads = 4;
  rpcIo_ = std::make_unique<IoThreads>(kRpcThreads, "crvn-rpc");
  rpcSrv_ = rpc::Server::NewServer(rpcIo_->Context(), *bc_, *pool_, nullptr, peerSrv_.get(), params_);
  if (util::Error err = rpcSrv_->Start(cfg_.RPCAddr)) {
    util::Fatal("Start RPC server on {}: {}", cfg_.RPCAddr, err.Message());
  }
}


void Node::StartMiner() {
  if (!cfg_.Mine) return;
  auto key = resolveMinerKey(cfg_.MinerKey, cfg_.DataDir, std::cout);
  if (!key) util::Fatal("Resolve miner key: {}", key.error().Message());
  minerKey_ = *key;
  auto pub = crypto::PubKeyFromPrivKey(minerKey_);
  if (!pub) util::Fatal("Derive miner public key: {}", pub.error().Message());
  auto addr = crypto::PubKeyToAddress(*pub, params_.AddressVersion);
  if (!addr) util::Fatal("Derive miner address: {}", addr.error().Message());
  util::Log("Mining reward address: {}", *addr);
  const auto& hasher = crypto::keccak::BestPowHasher();
  util::Log("Proof-of-work hasher: {} ({} lane{})", hasher.Name, hasher.Lanes, hasher.Lanes == 1 ? "" : "s");

  miner_ = mining::CpuMiner::NewCpuMiner(*bc_, *pool_, minerKey_, cfg_.MineThreads, peerSrv_.get());
  miner_->SetGPU(cfg_.GPU);
  rpcSrv_->SetMiner(std::make_shared<MinerStatus>(*miner_));
  miner_->Start();
  if (cfg_.GPU) {
    util::Log("Miner started: {} CPU thread(s) + GPU (if OpenCL device available)", cfg_.MineThreads);
  } else {
    util::Log("CPU miner started with {} thread(s)", cfg_.MineThreads);
  }
}

void Node::StartSweeper() {
  if (!cfg_.Mine || cfg_.PayoutAddr.empty()) return;
  constexpr int64_t kSweepFeeAtoms = 1000;
  auto sweeper = mining::PayoutSweeper::NewPayoutSweeper(*bc_, *pool_, peerSrv_.get(), minerKey_,
                                                         cfg_.PayoutAddr, cfg_.PayoutThresholdAtoms,
                                                         kSweepFeeAtoms, mining::PayoutSweeper::kDefaultInterval);
  if (!sweeper) {
    util::Log("Payout sweeper disabled: {}", sweeper.error().Message());
    return;
  }
  sweeper_ = std::move(*sweeper);
  sweeper_->Start();
}

void Node::WaitForStop() {
  // Signals are taken with a short time-out so that a stop request from RPC is
  // seen within the same interval; whichever comes first wins.
  constexpr auto kSlice = std::chrono::milliseconds(50);
  for (;;) {
    const int signal = WaitForStopSignalFor(kSlice);
    if (signal != 0) {
      util::Log("Received signal {}, shutting down...", signal < 0 ? "unknown" : SignalName(signal));
      return;
    }
    if (rpcSrv_ && rpcSrv_->StopCh().TryReceive()) {
      util::Log("Shutdown requested via RPC");
      return;
    }
  }
}

void Node::Shutdown() {
  if (miner_) {
    util::Log("Stopping miner...");
    miner_->Stop();
  }
  if (rpcSrv_) {
    util::Log("Stopping RPC server...");
    rpcSrv_->Stop();
  }
  if (peerSrv_) {
    util::Log("Stopping P2P server...");
    peerSrv_->Stop();
  }
  util::Log("Shutdown complete.");
}

void Node::CloseStore() {
  // The services stop again (a repeat stop changes nothing), their threads end,
  // and only then do the objects they use go away; the store closes last.
  if (sweeper_) sweeper_->Stop();
  if (miner_) miner_->Stop();
  if (rpcSrv_) rpcSrv_->Stop();
  if (peerSrv_) peerSrv_->Stop();
  // Once the I/O threads end no request or peer handler runs; then the miner and
  // the sweeper, which use the chain, the pool and the peer server, end before
  // any of those goes away.
  if (rpcIo_) rpcIo_->StopAndJoin();
  if (io_) io_->StopAndJoin();
  rpcSrv_.reset();
  sweeper_.reset();
  miner_.reset();
  peerSrv_.reset();
  rpcIo_.reset();
  io_.reset();
  if (!db_) return;
  util::Log("Closing database...");
  bc_.reset();
  if (util::Error err = db_->Close()) util::Log("Error closing database: {}", err.Message());
}

}  // namespace crvn::app

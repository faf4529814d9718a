#include "app/node.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/stop_signals.h"
#include "config/paths.h"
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

void Node::WaitForStop() {
  int signal = WaitForStopSignal();
  util::Log("Received signal {}, shutting down...", signal < 0 ? "unknown" : SignalName(signal));
}

void Node::Shutdown() { util::Log("Shutdown complete."); }

void Node::CloseStore() {
  if (!db_) return;
  util::Log("Closing database...");
  bc_.reset();
  if (util::Error err = db_->Close()) util::Log("Error closing database: {}", err.Message());
}

}  // namespace crvn::app

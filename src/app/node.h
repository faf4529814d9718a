#pragma once
// The node's lifetime: start-up stages, waiting for a stop request, and shutdown.
// Every start-up failure is fatal (logged, process ends with status 1).

#include <memory>
#include <string>

#include "config/config.h"
#include "storage/engine_db.h"

namespace crvn::app {

// The store's directory name inside the data directory.
inline constexpr std::string_view kChainDataDirName = "chaindata";

class Node {
 public:
  explicit Node(config::Config cfg);

  // Creates <DataDir>/chaindata and opens the store there; fatal on failure.
  void OpenStore();

  // Blocks until an interrupt or terminate signal arrives and logs it.
  void WaitForStop();

  // Stops the services, newest first, and logs "Shutdown complete.".
  void Shutdown();

  // The last step: closes the store, logging a failure (which is not fatal).
  void CloseStore();

  const config::Config& Cfg() const { return cfg_; }

 private:
  config::Config cfg_;
  std::string dbPath_;
  std::unique_ptr<storage::EngineDB> db_;
};

// Stage 1: the configuration from the command line; fatal
// "Failed to load config: %v" when it is invalid.
config::Config LoadConfigOrDie(int argc, char** argv);

}  // namespace crvn::app

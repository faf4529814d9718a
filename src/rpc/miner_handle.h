#pragma once
// What the RPC server reads from a running miner. The node hands the server an
// adapter over its miner; the server never owns or controls the miner.
#include <cstdint>

namespace crvn::rpc {

class MinerHandle {
 public:
  virtual ~MinerHandle() = default;
  // Hashes per second over the last measurement; 0 when unknown.
  virtual uint64_t HashRate() const = 0;
  // True while the mining threads run.
  virtual bool IsRunning() const = 0;
};

}  // namespace crvn::rpc

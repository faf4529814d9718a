#pragma once
// The miner as the RPC server reads it: its hash rate and whether it runs.

#include "mining/cpu_miner.h"
#include "rpc/miner_handle.h"

namespace crvn::app {

// Reads miner, which must outlive every request the RPC server serves.
class MinerStatus final : public rpc::MinerHandle {
 public:
  explicit MinerStatus(const mining::CpuMiner& miner) : miner_(miner) {}
  uint64_t HashRate() const override {
    const int64_t rate = miner_.HashRate();
    return rate > 0 ? static_cast<uint64_t>(rate) : 0;
  }
  bool IsRunning() const override { return miner_.IsRunning(); }

 private:
  const mining::CpuMiner& miner_;
};

}  // namespace crvn::app

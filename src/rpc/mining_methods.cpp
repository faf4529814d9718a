// Mining state: getmininginfo and getblocktemplate. The miner is seen only
// through MinerHandle, published by SetMiner once the node's miner runs.
#include "rpc/server.h"
#include "rpc/tx_json.h"

namespace crvn::rpc {

Reply Server::getMiningInfo(const Params&) {
  const std::shared_ptr<const MinerHandle> miner = miner_.load();
  const uint64_t height = bc_.BestHeight();
  const uint32_t bits = bc_.BestHeader().Bits;
  std::string out;
  util::JSONWriter w(out);
  w.BeginObject();
  w.Member("blocks", height);
  w.Member("chain", params_.Name);
  w.Member("currentblocksize", uint64_t{0});
  w.Member("currentblocktx", uint64_t{pool_.Count()});
  w.Member("difficulty", bitsToFloat64(bits));
  w.Member("errors", std::string_view());
  w.Member("generate", miner ? miner->IsRunning() : false);
  w.Member("hashespersec", miner ? miner->HashRate() : uint64_t{0});
  w.Member("pooledtx", uint64_t{pool_.Count()});
  w.EndObject();
  return Reply::Ok(std::move(out));
}

// TO COMPLETE with the block template builder of the mining library: read the
// tip, CalcNextBits ("calc bits: " on failure, -32603), the subsidy at tip + 1,
// GetSorted(2000) from the pool, and write the template object. Until then the
// method is in the table and answers with an internal error.
Reply Server::getBlockTemplate(const Params&) {
  return Reply::Fail(kInternalError, "block template not available");
}

}  // namespace crvn::rpc

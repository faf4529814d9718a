// Mining state: getmininginfo and getblocktemplate. The miner is seen only
// through MinerHandle, published by SetMiner once the node's miner runs.
#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <iterator>

#include "chain/validation.h"
#include "consensus/difficulty.h"
#include "rpc/server.h"
#include "rpc/tx_json.h"
#include "util/hex.h"
#include "util/json_writer.h"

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

namespace {

// The most pooled transactions one template lists.
constexpr size_t kTemplateTxs = 2000;

// The target of bits in lowercase hex, zero-padded on the left to 64 digits (a
// sign in front of a negative one, which the chain's own bits never give).
std::string targetHex(uint32_t bits) {
  const consensus::BigInt target = consensus::CompactToBig(bits);
  Bytes magnitude;
  const consensus::BigInt absolute = abs(target);
  if (absolute != 0) boost::multiprecision::export_bits(absolute, std::back_inserter(magnitude), 8);
  std::string hex = util::HexEncode(magnitude);
  hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size()));
  if (hex.size() < 64) hex.insert(0, 64 - hex.size(), '0');
  if (target < 0) hex.insert(0, 1, '-');
  return hex;
}

void writeTemplateTx(util::JSONWriter& w, const primitives::Transaction& tx) {
  w.BeginObject();
  w.Member("data", util::HexEncode(tx.Serialize()));
  w.Key("depends").BeginArray().EndArray();
  w.Member("fee", int64_t{0});
  w.Member("sigops", int64_t{0});
  w.Member("txid", util::HexEncode(tx.TxID()));
  w.EndObject();
}

}  // namespace

// A simpler view than the node's own mining template: the subsidy as the coinbase
// value and every pooled transaction, unchecked, largest total output first.
Reply Server::getBlockTemplate(const Params&) {
  auto base = bc_.GetNextBlockBase();
  if (!base) return Reply::Fail(kInternalError, "calc bits: " + base.error().Message());
  const primitives::BlockHeader& tip = base->Tip;
  const uint32_t bits = base->Bits;
  const uint64_t height = tip.Height + 1;
  const auto txs = pool_.GetSorted(kTemplateTxs);

  std::string out;
  util::JSONWriter w(out);
  w.BeginObject();
  w.Member("bits", fmt::format("{:08x}", bits));
  w.Member("coinbasevalue", chain::CalcBlockSubsidy(height, params_));
  w.Member("curtime", static_cast<int64_t>(std::time(nullptr)));
  w.Member("height", height);
  w.Key("mutable").BeginArray().String("time").String("transactions").String("prevblock").EndArray();
  w.Member("noncerange", std::string_view("00000000ffffffffffffffff"));
  w.Member("previousblockhash", util::HexEncode(tip.Hash()));
  w.Member("target", targetHex(bits));
  w.Key("transactions").BeginArray();
  for (const auto& tx : txs) writeTemplateTx(w, *tx);
  w.EndArray();
  w.Member("version", int64_t{1});
  w.EndObject();
  return Reply::Ok(std::move(out));
}

}  // namespace crvn::rpc

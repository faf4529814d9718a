// Submissions and the pool: sendrawtransaction, submitblock, getmempoolinfo,
// getrawmempool.
#include <algorithm>
#include <ctime>
#include <memory>

#include "primitives/block.h"
#include "rpc/params.h"
#include "rpc/server.h"
#include "rpc/tx_json.h"
#include "util/hex.h"

namespace crvn::rpc {
using util::HexEncode;

namespace {

// Parameter 0 as hex bytes, or the -32602 reply for it.
std::variant<Bytes, Reply> hexParam(const Params& p) {
  // Each failure here is kInvalidParams; a first parameter that is not a string, such as a number,
  // is refused rather than converted.
  if (p.empty()) return Reply::Fail(kInvalidParams, "hex string required");
  if (!p[0].is_string()) return Reply::Fail(kInvalidParams, "parameter must be a hex string");
  auto bytes = util::HexDecode(p[0].get_ref<const std::string&>());
  if (!bytes) return Reply::Fail(kInvalidParams, "invalid hex: " + bytes.error().Message());
  return std::move(*bytes);
}

}  // namespace

Reply Server::sendRawTransaction(const Params& p) {
  auto bytes = hexParam(p);
  // When parsing fails, hexParam's reply is handed back unchanged.
  if (auto* fail = std::get_if<Reply>(&bytes)) return std::move(*fail);
  auto decoded = primitives::DeserializeTx(std::get<Bytes>(bytes));
  if (!decoded) {
    return Reply::Fail(kInvalidParams, "failed to decode transaction: " + decoded.error().Message());
  }
  // Shared ownership lets the pool keep the transaction after this call returns.
  auto tx = std::make_shared<const primitives::Transaction>(std::move(decoded->Tx));
  const Hash32 txid = tx->TxID();
  // A pool refusal answers kTxRejected with the pool's message, and nothing is broadcast.
  if (util::Error err = pool_.Add(tx)) {
    return Reply::Fail(kTxRejected, "transaction rejected: " + err.Message());
  }
  // Only accepted transactions reach peers; with no peer server the submission stays local.
  if (peerSrv_) peerSrv_->BroadcastTx(*tx);
  // The result is the hex of TxID as a JSON string literal.
  return Reply::Ok(jsonString(HexEncode(txid)));
}

Reply Server::submitBlock(const Params& p) {
  auto bytes = hexParam(p);
  if (auto* fail = std::get_if<Reply>(&bytes)) return std::move(*fail);
  auto block = primitives::DeserializeBlock(std::get<Bytes>(bytes));
  // Decoding errors are parameter errors; a chain refusal below uses kBlockRejected instead.
  if (!block) return Reply::Fail(kInvalidParams, "failed to decode block: " + block.error().Message());
  if (util::Error err = bc_.ProcessBlock(*block)) {
    return Reply::Fail(kBlockRejected, "rejected: " + err.Message());
  }
  // A block kept on a side branch confirms nothing yet: the pool keeps its
  // transactions until a switch to that branch.
  if (bc_.IsOnMainChain(block->Header.Hash())) pool_.RemoveBlock(*block);
  // This broadcast also happens for a block kept on a side branch, since it follows any successful
  // ProcessBlock.
  if (peerSrv_) peerSrv_->BroadcastBlock(*block);
  // Success carries the JSON null result.
  return Reply::Ok("null");
}

Reply Server::getMempoolInfo(const Params&) {
  std::string out;
  util::JSONWriter w(out);
  w.BeginObject();
  w.Member("bytes", uint64_t{pool_.Size()});
  w.Member("size", uint64_t{pool_.Count()});
  // "usage" repeats pool_.Size(), the same figure as "bytes".
  w.Member("usage", uint64_t{pool_.Size()});
  w.EndObject();
  return Reply::Ok(std::move(out));
}

Reply Server::getRawMempool(const Params& p) {
  bool verbose = false;
  if (!p.empty()) {
    auto b = toBool(p[0]);
    // A parameter toBool cannot read, such as the string "true", falls back to the plain list
    // instead of failing.
    verbose = b.ok() && *b;
  }
  const auto txs = pool_.GetAll();
  std::string out;
  util::JSONWriter w(out);
  if (!verbose) {
    w.BeginArray();
    // The plain list keeps GetAll's order, unlike the sorted verbose form.
    for (const auto& tx : txs) w.String(HexEncode(tx->TxID()));
    w.EndArray();
    return Reply::Ok(std::move(out));
  }
  // Members named by id, so written in ascending id order.
  std::vector<std::pair<std::string, size_t>> entries;
  entries.reserve(txs.size());
  for (const auto& tx : txs) entries.emplace_back(HexEncode(tx->TxID()), tx->SerializedSize());
  // Pairs compare by id first, so hex ids come out in byte order, matching how JSONValue orders
  // object members.
  std::sort(entries.begin(), entries.end());
  // One timestamp, taken at this call, is given to every entry.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  w.BeginObject();
  for (const auto& [id, size] : entries) {
    w.Key(id).BeginObject();
    w.Member("size", uint64_t{size});
    w.Member("time", now);
    w.EndObject();
  }
  w.EndObject();
  return Reply::Ok(std::move(out));
}

}  // namespace crvn::rpc

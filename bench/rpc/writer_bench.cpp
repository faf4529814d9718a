// The response writer on a transaction object (txToJSON), beside building the
// same object as a nlohmann::json tree and dumping it.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "rpc/tx_json.h"
#include "util/hex.h"

namespace crvn {
namespace {

// Two inputs whose previous txids are built from i and 7, each with a 107-byte script sig, and
// three outputs of 123456789, 246913578 and 370370367 atoms with 25-byte scripts.
primitives::Transaction sampleTx() {
  primitives::Transaction tx;
  for (uint8_t i = 0; i < 2; ++i) tx.Inputs.push_back({{Hash32{i, 7}, i}, Bytes(107, 0x30), 0xFFFFFFFF});
  for (int64_t i = 0; i < 3; ++i) tx.Outputs.push_back({123'456'789 * (i + 1), Bytes(25, 0x76)});
  return tx;
}

void BM_TxJSON_OwnWriter(benchmark::State& state) {
  const auto tx = sampleTx();
  std::string out;
  for (auto _ : state) {
    // The same string is reused; clearing it first makes each pass write one object instead of
    // appending to the last.
    out.clear();
    util::JSONWriter w(out);
    rpc::txToJSON(w, tx);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_TxJSON_NlohmannTree(benchmark::State& state) {
  const auto tx = sampleTx();
  for (auto _ : state) {
    // The tree uses the same keys; each value is atoms over 1e8 as a double, e.g. 123456789
    // becomes 1.23456789.
    nlohmann::json j;
    j["locktime"] = tx.LockTime;
    j["size"] = tx.SerializedSize();
    j["txid"] = util::HexEncode(tx.TxID());
    j["version"] = tx.Version;
    auto& vin = j["vin"] = nlohmann::json::array();
    for (const auto& in : tx.Inputs) {
      vin.push_back({{"scriptsig", util::HexEncode(in.ScriptSig)}, {"sequence", in.Sequence},
                     {"txid", util::HexEncode(in.PreviousOutput.TxID)}, {"vout", in.PreviousOutput.Index}});
    }
    auto& vout = j["vout"] = nlohmann::json::array();
    for (size_t i = 0; i < tx.Outputs.size(); ++i) {
      vout.push_back({{"n", i}, {"scriptpubkey", util::HexEncode(tx.Outputs[i].ScriptPubKey)},
                      {"value", static_cast<double>(tx.Outputs[i].Value) / 1e8}});
    }
    // The dump allocates a new string each pass, so that allocation is part of this side's time.
    std::string out = j.dump();
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_TxJSON_OwnWriter);
BENCHMARK(BM_TxJSON_NlohmannTree);

}  // namespace
}  // namespace crvn

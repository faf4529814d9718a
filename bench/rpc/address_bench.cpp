// getaddressbalance and getaddressutxos on a UTXO set of 1,000,000 outputs
// over 10,000 addresses: through the address index (what the node answers
// with) beside the walk over the whole set that the index replaces.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "chain/blockchain.h"
#include "chain/store_keys.h"
#include "chain/utxo_address_index.h"
#include "crypto/base58.h"
#include "mempool/tx_pool.h"
#include "primitives/p2pkh.h"
#include "rpc/server.h"
#include "storage/engine_db.h"

namespace crvn {
namespace {

constexpr size_t kOutputs = 1'000'000;
constexpr size_t kAddresses = 10'000;
constexpr size_t kBatchOutputs = 50'000;

Hash20 addressHash(size_t i) {
  Hash20 h{};
  for (size_t b = 0; b < 8; ++b) h[b] = static_cast<uint8_t>(i >> (8 * b));
  h[19] = 0xA5;
  return h;
}

// One store for the whole run: the outputs are written as records of the set,
// spread round-robin over the addresses, then the index is built from them.
struct Fixture {
  Fixture() {
    dir = std::filesystem::temp_directory_path() / ("crvn-rpc-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    db = std::move(*storage::OpenEngine(dir.string()));
    params = chain::TestNetParams();
    bc = std::move(*chain::Blockchain::NewBlockchain(params, *db));
    auto batch = db->NewBatch();
    for (size_t i = 0; i < kOutputs; ++i) {
      chain::UTXO u;
      for (size_t b = 0; b < 8; ++b) u.TxID[b] = static_cast<uint8_t>((i * 2654435761u) >> (8 * b));
      u.TxID[31] = static_cast<uint8_t>(i);
      u.Index = static_cast<uint32_t>(i % 3);
      u.Value = static_cast<int64_t>(1000 + i);
      u.Script = primitives::P2PKHScript(addressHash(i % kAddresses));
      u.Height = i / 1000;
      batch->Put(chain::utxoKey({u.TxID, u.Index}), u.Serialize());
      if ((i + 1) % kBatchOutputs == 0) {
        (void)batch->Write();
        batch = db->NewBatch();
      }
    }
    (void)batch->Write();
    (void)db->Delete(AsBytes(chain::kUtxoAddrTipKey));
    (void)chain::ensureUtxoAddressIndex(*db, bc->BestHash());
    pool = mempool::TxPool::NewTxPool(0);
    srv = rpc::Server::NewServer(io, *bc, *pool, nullptr, nullptr, params);
  }
  ~Fixture() {
    srv.reset();
    bc.reset();
    (void)db->Close();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  std::unique_ptr<storage::EngineDB> db;
  chain::ChainParams params;
  std::unique_ptr<chain::Blockchain> bc;
  std::unique_ptr<mempool::TxPool> pool;
  boost::asio::io_context io;
  std::unique_ptr<rpc::Server> srv;
};

Fixture& F() {
  static Fixture f;
  return f;
}

rpc::Params addressParam(size_t i) {
  return {rpc::JSONValue(crypto::Base58CheckEncode(F().params.AddressVersion, addressHash(i)))};
}

void BM_GetAddressBalance_Indexed(benchmark::State& state) {
  F();  // the store is built outside the timed loop
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(F().srv->dispatch("getaddressbalance", addressParam(i++ % kAddresses)));
}

void BM_GetAddressUTXOs_Indexed(benchmark::State& state) {
  F();  // the store is built outside the timed loop
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(F().srv->dispatch("getaddressutxos", addressParam(i++ % kAddresses)));
}

// The full-scan baseline: the same answers computed by walking every output.
void BM_Balance_FullScan(benchmark::State& state) {
  F();  // the store is built outside the timed loop
  size_t i = 0;
  for (auto _ : state) {
    int64_t sum = 0;
    // Held in a variable: a loop over the result of a temporary would outlive it.
    const auto utxos = F().bc->UTXOSet().ScanUTXOsByAddress(addressHash(i++ % kAddresses));
    if (!utxos) std::abort();
    for (const auto& u : *utxos) sum += u.Value;
    benchmark::DoNotOptimize(sum);
  }
}

void BM_UTXOs_FullScan(benchmark::State& state) {
  F();  // the store is built outside the timed loop
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(F().bc->UTXOSet().ScanUTXOsByAddress(addressHash(i++ % kAddresses)));
}

BENCHMARK(BM_GetAddressBalance_Indexed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetAddressUTXOs_Indexed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Balance_FullScan)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UTXOs_FullScan)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace crvn

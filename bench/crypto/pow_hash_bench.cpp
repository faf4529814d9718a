// Proof-of-work hashes per second on one thread: every kernel this CPU runs,
// and the miner's whole nonce search, beside a plain nonce loop over the
// library's one-shot digest.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <stop_token>
#include <string>
#include <thread>

#include "consensus/pow.h"

#include "crypto/keccak/pow_hasher.h"

namespace {

using namespace crvn;

std::array<uint8_t, 96> sampleHeader() {
  std::array<uint8_t, 96> h;
  for (size_t i = 0; i < h.size(); ++i) h[i] = uint8_t(i * 29 + 3);
  return h;
}

void countHashes(benchmark::State& state, size_t perIteration) {
  state.counters["hashes/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * perIteration), benchmark::Counter::kIsRate);
}

// What a straightforward miner writes: the digest fetched once, then two
// one-shot digests per nonce.
void LibraryLoop(benchmark::State& state) {
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
  if (md == nullptr) std::abort();
  auto header = sampleHeader();
  uint8_t inner[32], outer[32];
  uint64_t nonce = 0;
  for (auto _ : state) {
    for (int i = 0; i < 8; ++i) header[80 + i] = uint8_t(nonce >> (8 * i));
    if (EVP_Digest(header.data(), header.size(), inner, nullptr, md, nullptr) != 1 ||
        EVP_Digest(inner, sizeof inner, outer, nullptr, md, nullptr) != 1) {
      std::abort();
    }
    benchmark::DoNotOptimize(outer);
    ++nonce;
  }
  EVP_MD_free(md);
  countHashes(state, 1);
}
BENCHMARK(LibraryLoop);

void kernel(benchmark::State& state, const crypto::keccak::PowHasher* hasher) {
  const auto header = sampleHeader();
  Hash32 out[crypto::keccak::kMaxPowLanes];
  uint64_t nonce = 0;
  for (auto _ : state) {
    hasher->Hash(header.data(), nonce, out);
    benchmark::DoNotOptimize(out);
    nonce += hasher->Lanes;
  }
  countHashes(state, hasher->Lanes);
}

const bool kernelsRegistered = [] {
  for (const auto& hasher : crypto::keccak::AvailablePowHashers()) {
    benchmark::RegisterBenchmark((std::string("Kernel/") + hasher.Name).c_str(), kernel, &hasher);
  }
  return true;
}();

}  // namespace

namespace {

// The whole nonce search as the miner runs it (best kernel, target compare,
// progress callback) on a target no hash meets, cut off after 200 ms; hashes/s
// counts the nonces it got through. The callback runs every 50 ms here, more
// often than the miner's 250 ms, so a run of 200 ms pays for it too.
void Search(benchmark::State& state) {
  crvn::primitives::BlockHeader header;
  header.Bits = 0x03000001;
  header.Height = 1;
  uint64_t hashes = 0;
  for (auto _ : state) {
    std::stop_source stop;
    std::thread timer([&stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      stop.request_stop();
    });
    uint64_t credited = 0;
    crvn::consensus::MineBlock(stop.get_token(), header, [&](uint64_t n) { credited = n; },
                               std::chrono::milliseconds(50));
    timer.join();
    hashes += header.Nonce;
    benchmark::DoNotOptimize(credited);
  }
  state.counters["hashes/s"] = benchmark::Counter(static_cast<double>(hashes), benchmark::Counter::kIsRate);
  state.SetLabel(crvn::crypto::keccak::BestPowHasher().Name);
}
BENCHMARK(Search)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

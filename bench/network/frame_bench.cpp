// Framing beside what any framing must do at least: one SHA3-256 of the payload
// and one copy of it. Sizes: a typical transaction (250 bytes) and a 1 MiB block.

#include <benchmark/benchmark.h>

#include <cstring>

#include "crypto/hash.h"
#include "network/byte_source.h"
#include "network/frame.h"

namespace {

using namespace crvn;
using network::kFrameHeaderSize;

const network::NetMagic kMagic{'C', 'R', 'V', 'N'};

Bytes filled(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
  return b;
}

void setBytes(benchmark::State& state, size_t perIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration));
}

// The floor: hash the payload once and copy it once into a buffer already sized.
void Baseline_SHA3AndCopy(benchmark::State& state) {
  const Bytes payload = filled(static_cast<size_t>(state.range(0)));
  Bytes out(payload.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(crypto::SHA3256(payload));
    std::memcpy(out.data(), payload.data(), payload.size());
    benchmark::ClobberMemory();
  }
  setBytes(state, payload.size());
}
BENCHMARK(Baseline_SHA3AndCopy)->Arg(250)->Arg(1 << 20);

void EncodeMessage(benchmark::State& state) {
  const Bytes payload = filled(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(network::EncodeMessage(kMagic, "block", payload));
  setBytes(state, payload.size());
}
BENCHMARK(EncodeMessage)->Arg(250)->Arg(1 << 20);

// What a connection does with a frame already in its buffers: parse the header,
// then check the payload against it.
void ParseHeaderAndCheckPayload(benchmark::State& state) {
  const Bytes frame =
      network::EncodeMessage(kMagic, "block", filled(static_cast<size_t>(state.range(0))));
  const std::span<const uint8_t, kFrameHeaderSize> header(frame.data(), kFrameHeaderSize);
  const ByteSpan payload = ByteSpan(frame).subspan(kFrameHeaderSize);
  for (auto _ : state) {
    auto parsed = network::ParseFrameHeader(header, kMagic);
    if (!parsed || network::CheckPayload(*parsed, payload)) state.SkipWithError("frame rejected");
    benchmark::DoNotOptimize(parsed);
  }
  setBytes(state, payload.size());
}
BENCHMARK(ParseHeaderAndCheckPayload)->Arg(250)->Arg(1 << 20);

// The blocking reader: header read, payload buffer allocated and filled, checked.
void DecodeMessage(benchmark::State& state) {
  const Bytes frame =
      network::EncodeMessage(kMagic, "block", filled(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    network::SpanByteSource source(frame);
    auto msg = network::DecodeMessage(source, kMagic);
    if (!msg) state.SkipWithError("frame rejected");
    benchmark::DoNotOptimize(msg);
  }
  setBytes(state, frame.size() - kFrameHeaderSize);
}
BENCHMARK(DecodeMessage)->Arg(250)->Arg(1 << 20);

}  // namespace

#include "chain/script_checks.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "chain/script.h"

namespace crvn::chain {

namespace {

// Below this many checks the cost of starting threads outweighs the gain.
constexpr size_t kMinChecksPerThread = 16;

unsigned threadCount(size_t checks) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<size_t>(cores, std::max<size_t>(1, checks / kMinChecksPerThread)));
}

}  // namespace

std::optional<ScriptFailure> RunScriptChecks(std::span<const ScriptCheck> checks) {
  std::vector<util::Error> errors(checks.size());
  std::atomic<size_t> next{0};
  // The lowest failing position so far: checks after it cannot change the answer.
  std::atomic<size_t> firstFailure{checks.size()};

  auto work = [&] {
    for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < checks.size();
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      if (i > firstFailure.load(std::memory_order_relaxed)) continue;
      const ScriptCheck& c = checks[i];
      errors[i] = ExecuteScript(c.Tx->Inputs[c.InputIdx].ScriptSig, c.ScriptPubKey, *c.Tx,
                                c.InputIdx);
      if (!errors[i]) continue;
      size_t seen = firstFailure.load(std::memory_order_relaxed);
      while (i < seen && !firstFailure.compare_exchange_weak(seen, i)) {
      }
    }
  };

  {
    std::vector<std::jthread> helpers;
    const unsigned threads = threadCount(checks.size());
    helpers.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
  }  // joins the helpers, which publishes their results

  const size_t first = firstFailure.load();
  if (first == checks.size()) return std::nullopt;
  return ScriptFailure{first, errors[first]};
}

}  // namespace crvn::chain

#include "chain/script_checks.h"

#include <algorithm>

#include "chain/script.h"

namespace crvn::chain {

namespace {

// Below this many checks per thread the cost of a thread outweighs the gain.
constexpr size_t kMinChecksPerThread = 16;
// Helpers are woken once per this many added checks, not for every one.
constexpr size_t kPublishEvery = 8;

unsigned helperCount(size_t checks) {
  // Read once: asking the system costs a file read, once per block otherwise.
  static const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min(cores, std::max<size_t>(1, checks / kMinChecksPerThread)) - 1);
}

}  // namespace

ScriptCheckQueue::ScriptCheckQueue(size_t capacity)
    : errors_(capacity), firstFailure_(SIZE_MAX) {
  // Reserved up front: helpers read entries while more are appended, so the
  // vector must never reallocate.
  checks_.reserve(capacity);
  const unsigned helpers = helperCount(capacity);
  helpers_.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) helpers_.emplace_back([this] { work(); });
}

ScriptCheckQueue::~ScriptCheckQueue() {
  if (finished_) return;
  // Nobody will read the answer: skip every check not yet started.
  firstFailure_.store(0);
  (void)Finish();
}

void ScriptCheckQueue::publish(size_t count) {
  published_.store(count, std::memory_order_release);
  wakeups_.fetch_add(1, std::memory_order_release);
  wakeups_.notify_all();
}

void ScriptCheckQueue::Add(ScriptCheck check) {
  if (checks_.size() == checks_.capacity()) std::abort();  // capacity is a hard promise
  checks_.push_back(std::move(check));
  if (checks_.size() % kPublishEvery == 0) publish(checks_.size());
}

void ScriptCheckQueue::work() {
  for (;;) {
    const size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    // Wait until check i exists, or until no more checks will come. The wake-up
    // count is read before the state it guards, so no publish can be missed.
    for (;;) {
      const uint64_t wakeups = wakeups_.load(std::memory_order_acquire);
      if (i < published_.load(std::memory_order_acquire)) break;
      if (closed_.load(std::memory_order_acquire)) {
        // The final count was published before the close.
        if (i < published_.load(std::memory_order_acquire)) break;
        return;
      }
      wakeups_.wait(wakeups, std::memory_order_acquire);
    }
    if (i > firstFailure_.load(std::memory_order_relaxed)) continue;  // cannot be first
    const ScriptCheck& c = checks_[i];
    errors_[i] = ExecuteScript(c.Tx->Inputs[c.InputIdx].ScriptSig, c.ScriptPubKey, *c.Tx, c.InputIdx);
    if (!errors_[i]) continue;
    size_t seen = firstFailure_.load(std::memory_order_relaxed);
    while (i < seen && !firstFailure_.compare_exchange_weak(seen, i)) {
    }
  }
}

std::optional<ScriptFailure> ScriptCheckQueue::Finish() {
  finished_ = true;
  published_.store(checks_.size(), std::memory_order_release);
  closed_.store(true, std::memory_order_release);
  publish(checks_.size());
  work();
  for (auto& helper : helpers_) helper.join();  // publishes their results to us
  const size_t first = firstFailure_.load();
  if (first >= checks_.size()) return std::nullopt;
  return ScriptFailure{first, checks_[first].InputIdx, errors_[first]};
}

}  // namespace crvn::chain

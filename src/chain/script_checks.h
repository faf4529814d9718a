#pragma once
// Parallel verification of a block's input scripts. Checks are verified by helper
// threads while the block's other rules are still being checked, so signature
// work overlaps the sequential unspent-output lookups.

#include <atomic>
#include <cstddef>
#include <optional>
#include <thread>
#include <vector>

#include "primitives/transaction.h"
#include "util/bytes.h"
#include "util/error.h"

namespace crvn::chain {

// One input's script check, deferred until the block's other rules have run.
struct ScriptCheck {
  const primitives::Transaction* Tx;  // the spending transaction
  size_t InputIdx;                    // the input within Tx
  Bytes ScriptPubKey;                 // the locking script of the output it spends
};

struct ScriptFailure {
  size_t Check;       // position of the failing check in the order added
  size_t InputIdx;    // the failing check's input within its transaction
  util::Error Error;  // ExecuteScript's error, unwrapped
};

// Verifies checks as they are added, on helper threads, and finishes them on the
// adding thread. The answer is the same as running them one by one in order.
class ScriptCheckQueue {
 public:
  // capacity is the most checks that will be added (the block's input count);
  // helper threads start only when there is enough work to pay for them.
  explicit ScriptCheckQueue(size_t capacity);
  // Without Finish, abandons the checks not yet started and waits for the helpers.
  ~ScriptCheckQueue();
  ScriptCheckQueue(const ScriptCheckQueue&) = delete;
  ScriptCheckQueue& operator=(const ScriptCheckQueue&) = delete;

  // Adds a check; at most capacity of them. Called by one thread only.
  void Add(ScriptCheck check);

  // Verifies what is left, waits for the helpers and returns the first failure in
  // the order added (nullopt when all pass). Call once, from the adding thread.
  std::optional<ScriptFailure> Finish();

 private:
  void work();
  void publish(size_t count);

  std::vector<ScriptCheck> checks_;
  std::vector<util::Error> errors_;
  std::atomic<size_t> published_{0};  // checks visible to the helpers
  std::atomic<bool> closed_{false};   // no more checks will be added
  std::atomic<size_t> next_{0};       // next check to claim
  std::atomic<uint64_t> wakeups_{0};  // bumped after every publish and the close
  std::atomic<size_t> firstFailure_;  // lowest failing position so far
  std::vector<std::jthread> helpers_;
  bool finished_ = false;
};

}  // namespace crvn::chain

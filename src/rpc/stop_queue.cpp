/*
 * Holds the stop signal as one flag under mu_: TrySend sets it and wakes a waiter, and either
 * receive call clears it.
 */
#include "rpc/stop_queue.h"

namespace crvn::rpc {

void StopQueue::TrySend() {
  {
    std::lock_guard lock(mu_);
    pending_ = true;
  }
  cv_.notify_one();
}

bool StopQueue::TryReceive() {
  std::lock_guard lock(mu_);
  const bool had = pending_;
  pending_ = false;
  return had;
}

bool StopQueue::ReceiveFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The predicate form rechecks pending_ after spurious wakeups.
  if (!cv_.wait_for(lock, timeout, [&] { return pending_; })) return false;
  pending_ = false;
  return true;
}

}  // namespace crvn::rpc

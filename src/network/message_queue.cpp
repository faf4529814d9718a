/*
 * Holds received messages up to a fixed capacity. A TryPush on a full queue parks the caller's
 * callback. Each Pop releases one parked callback, and Close releases them all.
 */
#include "network/message_queue.h"

namespace crvn::network {

MessageQueue::MessageQueue(size_t capacity) : capacity_(capacity) {}

bool MessageQueue::TryPush(PeerMessage& msg, std::function<void()> onRoom) {
  std::lock_guard lock(mu_);
  if (closed_) return true;
  if (items_.size() >= capacity_) {
    waiting_.push_back(std::move(onRoom));
    return false;
  }
  items_.push_back(std::move(msg));
  ready_.notify_one();
  return true;
}

std::optional<PeerMessage> MessageQueue::Pop() {
  std::function<void()> resume;
  std::optional<PeerMessage> out;
  {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (closed_) return std::nullopt;
    out = std::move(items_.front());
    items_.pop_front();
    if (!waiting_.empty()) {
      resume = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }
  // The callback runs only after the lock is released. It may call TryPush again, which would
  // block on the non-recursive mutex if the lock were still held.
  if (resume) resume();
  return out;
}

void MessageQueue::Close() {
  std::deque<std::function<void()>> resume;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    // Queued messages are dropped on close, so Pop returns nullopt at once instead of draining
    // them.
    items_.clear();
    resume.swap(waiting_);
  }
  ready_.notify_all();
  for (auto& fn : resume) fn();
}

size_t MessageQueue::Size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

}  // namespace crvn::network

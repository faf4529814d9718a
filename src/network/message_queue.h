#pragma once
// The bounded queue between the peers' readers and the server's message task.
// A reader never blocks a network thread: when the queue is full it parks its
// message and is called back once there is room, so a slow message task slows
// every reader instead of losing what they received.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "network/frame.h"

namespace crvn::network {

class Peer;

// A received message tagged with the connection it arrived on.
struct PeerMessage {
  std::shared_ptr<network::Peer> Peer;
  std::shared_ptr<const NetMessage> Message;
};

class MessageQueue {
 public:
  explicit MessageQueue(size_t capacity);

  // Queues msg and returns true when there is room (or, once closed, drops it and
  // returns true). When full, leaves msg with the caller, remembers onRoom and
  // returns false; onRoom is called once, without the queue's lock, as soon as a
  // message is taken out or the queue is closed. The caller then tries again.
  bool TryPush(PeerMessage& msg, std::function<void()> onRoom);

  // Waits for the next message in arrival order; nullopt once the queue is closed.
  std::optional<PeerMessage> Pop();

  // Wakes every waiter; later pushes are dropped and Pop returns nullopt. Safe to
  // call more than once.
  void Close();

  size_t Size() const;

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable ready_;
  std::deque<PeerMessage> items_;
  std::deque<std::function<void()>> waiting_;  // readers parked on a full queue
  bool closed_ = false;
};

}  // namespace crvn::network

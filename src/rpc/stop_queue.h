#pragma once
// A signal queue of capacity 1: any number of senders, one receiver.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace crvn::rpc {

class StopQueue {
 public:
  // Puts one request in without waiting; dropped when one is already pending.
  void TrySend();
  // Takes the pending request if there is one; false otherwise.
  bool TryReceive();
  // Waits up to timeout for a request and takes it; false on time-out.
  bool ReceiveFor(std::chrono::milliseconds timeout);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;
};

}  // namespace crvn::rpc

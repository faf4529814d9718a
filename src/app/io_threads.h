#pragma once
// An io_context and the small pool of named threads that runs it. The node has
// two: one serves the peer connections, the P2P listener and their timers; the
// other serves the RPC clients, so a slow RPC call never holds up a peer.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <thread>
#include <vector>

namespace crvn::app {

class IoThreads {
 public:
  // Starts `threads` threads (at least one) running the io_context, each named
  // `name` (cut to 15 characters) in process listings and profiles.
  IoThreads(unsigned threads, const char* name);
  // Stops and joins the threads.
  ~IoThreads();

  boost::asio::io_context& Context() { return ioc_; }

  // Stops the io_context and waits for its threads; pending handlers never run.
  // Safe to call again.
  void StopAndJoin();

 private:
  boost::asio::io_context ioc_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::jthread> threads_;
};

}  // namespace crvn::app

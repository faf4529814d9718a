#include "app/io_threads.h"

#include <pthread.h>

#include <algorithm>

namespace crvn::app {

IoThreads::IoThreads(unsigned threads) : work_(ioc_.get_executor()) {
  threads = std::max(1u, threads);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "crvn-io");
      ioc_.run();
    });
  }
}

IoThreads::~IoThreads() { StopAndJoin(); }

void IoThreads::StopAndJoin() {
  work_.reset();
  ioc_.stop();
  threads_.clear();
}

}  // namespace crvn::app

#include "app/io_threads.h"

#include <pthread.h>

#include <algorithm>
#include <string>

namespace crvn::app {

IoThreads::IoThreads(unsigned threads, const char* name) : work_(ioc_.get_executor()) {
  threads = std::max(1u, threads);
  // The system takes at most 15 characters and refuses a longer name outright.
  const std::string shortName = std::string(name).substr(0, 15);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this, shortName] {
      pthread_setname_np(pthread_self(), shortName.c_str());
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

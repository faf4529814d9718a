#include "app/io_threads.h"

#include <algorithm>

namespace crvn::app {

IoThreads::IoThreads(unsigned threads) : work_(ioc_.get_executor()) {
  threads = std::max(1u, threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { ioc_.run(); });
}

IoThreads::~IoThreads() { StopAndJoin(); }

void IoThreads::StopAndJoin() {
  work_.reset();
  ioc_.stop();
  threads_.clear();
}

}  // namespace crvn::app

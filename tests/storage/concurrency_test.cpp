#include <atomic>
#include <thread>

#include "temp_store.h"

namespace crvn::storage {
namespace {

using ConcurrencyTest = StoreTest;

// Two writers commit the pair (a, b) with equal values in one batch each time;
// readers must never see the two halves of the pair disagree in a walk.
TEST_F(ConcurrencyTest, ReadersNeverSeePartOfABatch) {
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string value = std::to_string(w) + ":" + std::to_string(i);
        auto batch = db_->NewBatch();
        batch->Put(AsBytes("pair/a"), AsBytes(value));
        batch->Put(AsBytes("pair/b"), AsBytes(value));
        EXPECT_FALSE(batch->Write());
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::vector<std::string> values;
        EXPECT_FALSE(db_->ForEachWithPrefix(AsBytes("pair/"), [&](ByteSpan, ByteSpan v) {
          values.push_back(AsText(v));
          return util::Error();
        }));
        if (!values.empty()) {
          ASSERT_EQ(values.size(), 2u);
          EXPECT_EQ(values[0], values[1]);
        }
        auto got = db_->Get(AsBytes("pair/a"));
        EXPECT_TRUE(got.ok() || util::Is(got.error(), ErrNotFound));
      }
    });
  }
  for (auto& t : threads) t.join();
}

// Close while other threads are mid-operation: each call either completes or
// reports the closed store; none touches the engine after it is gone.
TEST_F(ConcurrencyTest, CloseWhileInUse) {
  constexpr int kMaxOps = 100000;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      const std::string key = "busy/" + std::to_string(t);
      for (int i = 0; i < kMaxOps; ++i) {
        util::Error err = (i % 2 == 0) ? db_->Put(AsBytes(key), AsBytes(key))
                                       : db_->Get(AsBytes(key)).error();
        done.fetch_add(1);
        if (err) {
          EXPECT_EQ(err.Message(), "store is closed");
          return;
        }
      }
    });
  }
  while (done.load() < 300) std::this_thread::yield();
  EXPECT_FALSE(db_->Close());
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace crvn::storage

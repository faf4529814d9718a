/*
 * Tests opening and closing the storage engine at a directory. A second open of a directory in use
 * fails and keeps the engine's error as its cause, and so does opening a plain file. Both failures
 * start with "open rocksdb at <path>: ". Data written before Close is read back after reopening.
 * Close can be repeated, and afterwards every operation reports "store is closed".
 */
#include <fstream>

#include "temp_store.h"

namespace crvn::storage {
namespace {

using LifecycleTest = StoreTest;

TEST_F(LifecycleTest, SecondOpenFailsWhileOpenAndSucceedsAfterClose) {
  auto second = OpenEngine(dir_.Path());
  ASSERT_FALSE(second.ok());
  const std::string want = "open rocksdb at " + dir_.Path() + ": ";
  EXPECT_EQ(second.error().Message().rfind(want, 0), 0u) << second.error().Message();
  EXPECT_TRUE(second.error().Cause());  // the engine's own error stays reachable

  // Once the fixture's store is closed, the same directory can be opened again.
  ASSERT_FALSE(db_->Close());
  auto third = OpenEngine(dir_.Path());
  EXPECT_TRUE(third.ok()) << third.error().Message();
}

TEST_F(LifecycleTest, OpenOfUnusablePathNamesEngineAndPath) {
  const std::string file = dir_.Path() + "/plain-file";
  // A regular file sits where the engine expects a directory.
  std::ofstream(file) << "x";
  auto opened = OpenEngine(file);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().Message().rfind("open rocksdb at " + file + ": ", 0), 0u)
      << opened.error().Message();
}

TEST_F(LifecycleTest, DataSurvivesCloseAndReopen) {
  PutOK("single", "1");
  auto batch = db_->NewBatch();
  batch->Put(AsBytes("batched"), AsBytes("2"));
  ASSERT_FALSE(batch->Write());
  batch.reset();
  ASSERT_FALSE(db_->Close());
  Reopen();
  EXPECT_EQ(AsText(*db_->Get(AsBytes("single"))), "1");
  EXPECT_EQ(AsText(*db_->Get(AsBytes("batched"))), "2");
}

TEST_F(LifecycleTest, EngineWritesNoLogFiles) {
  PutOK("k", "v");
  Reopen();  // close and open again, which makes the engine log the most
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    // Fails if any file name in the store directory starts with "LOG".
    EXPECT_NE(entry.path().filename().string().rfind("LOG", 0), 0u) << entry.path();
  }
}

TEST_F(LifecycleTest, CloseIsIdempotentAndLaterCallsFail) {
  ASSERT_FALSE(db_->Close());
  // A second Close also reports no error.
  EXPECT_FALSE(db_->Close());

  const ByteSpan key = AsBytes("k");
  // Each call runs once, after Close. This includes a batch created after the store was closed.
  const std::vector<std::pair<const char*, util::Error>> calls = {
      {"Get", db_->Get(key).error()},
      {"Has", db_->Has(key).error()},
      {"Put", db_->Put(key, key)},
      {"Delete", db_->Delete(key)},
      {"ForEachWithPrefix",
       db_->ForEachWithPrefix(key, [](ByteSpan, ByteSpan) { return util::Error(); })},
      {"Batch Write", db_->NewBatch()->Write()},
  };
  for (const auto& [name, err] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(err.Message(), "store is closed");
  }
}

}  // namespace
}  // namespace crvn::storage

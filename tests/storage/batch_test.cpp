/*
 * Tests the store's batch. Puts and deletes are queued and copied at the call, and none of them is
 * visible until Write. The last operation on a key decides its final state, whether or not Prepare
 * runs in between. A Write after the store is closed fails and leaves nothing stored.
 */
#include <optional>

#include "temp_store.h"

namespace crvn::storage {
namespace {

using BatchTest = StoreTest;

struct Op {
  bool del;
  const char* value;
};

TEST_F(BatchTest, LaterOperationOnSameKeyWins) {
  struct Case {
    const char* name;
    const char* before;  // stored before the batch; null for none
    std::vector<Op> ops;
    // When this is nullopt, the key must be absent after the Write.
    std::optional<std::string> after;
  };
  const std::vector<Case> cases = {
      {"put then delete", nullptr, {{false, "a"}, {true, nullptr}}, std::nullopt},
      {"delete then put", nullptr, {{true, nullptr}, {false, "a"}}, "a"},
      {"put twice", nullptr, {{false, "a"}, {false, "b"}}, "b"},
      {"delete stored key", "old", {{true, nullptr}}, std::nullopt},
      {"delete, put, delete", "old", {{true, nullptr}, {false, "a"}, {true, nullptr}}, std::nullopt},
      {"overwrite stored key with empty", "old", {{false, ""}}, ""},
  };
  // Prepare between operations must not change which one wins.
  for (const bool prepareEach : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (prepareEach ? ", prepared after each" : ""));
      // The two passes use different key prefixes, so values written in the first pass cannot leak
      // into the second.
      const std::string key = std::string(prepareEach ? "p/" : "k/") + c.name;
      if (c.before) PutOK(key, c.before);
      auto batch = db_->NewBatch();
      for (const Op& op : c.ops) {
        if (op.del) {
          batch->Delete(AsBytes(key));
        } else {
          batch->Put(AsBytes(key), AsBytes(op.value));
        }
        if (prepareEach) batch->Prepare();
      }
      // Write returns an error, and that error is falsy on success.
      ASSERT_FALSE(batch->Write());
      auto got = db_->Get(AsBytes(key));
      if (c.after) {
        ASSERT_TRUE(got.ok()) << got.error().Message();
        EXPECT_EQ(AsText(*got), *c.after);
      } else {
        // An absent key is reported as ErrNotFound.
        EXPECT_TRUE(util::Is(got.error(), ErrNotFound));
      }
    }
  }
}

TEST_F(BatchTest, CopiesKeyAndValueAtTheCall) {
  std::string key = "key-1";
  std::string value = "value-1";
  auto batch = db_->NewBatch();
  batch->Put(AsBytes(key), AsBytes(value));
  // The caller's buffers are changed after the Put. Stored results that match the old contents
  // show the batch kept its own copy.
  key[4] = '2';
  value[6] = '2';
  batch->Delete(AsBytes(key));  // deletes key-2, not the key queued above
  // Reassigning to a longer string may move the buffer, and the queued Delete must still target
  // key-2.
  key = "reused buffer, now longer than before";
  ASSERT_FALSE(batch->Write());

  auto got = db_->Get(AsBytes("key-1"));
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(AsText(*got), "value-1");
  EXPECT_TRUE(util::Is(db_->Get(AsBytes("key-2")).error(), ErrNotFound));
}

TEST_F(BatchTest, NothingIsVisibleBeforeWrite) {
  auto batch = db_->NewBatch();
  batch->Put(AsBytes("a"), AsBytes("1"));
  batch->Put(AsBytes("b"), AsBytes("2"));
  batch->Prepare();
  // Prepare alone does not publish anything.
  EXPECT_FALSE(*db_->Has(AsBytes("a")));
  ASSERT_FALSE(batch->Write());
  EXPECT_TRUE(*db_->Has(AsBytes("a")));
  EXPECT_TRUE(*db_->Has(AsBytes("b")));
}

TEST_F(BatchTest, WriteAfterCloseFailsAndStoresNothing) {
  auto batch = db_->NewBatch();
  batch->Put(AsBytes("a"), AsBytes("1"));
  ASSERT_FALSE(db_->Close());
  EXPECT_TRUE(batch->Write());
  batch.reset();
  Reopen();
  // Reopening confirms that the failed Write left no trace on disk.
  EXPECT_FALSE(*db_->Has(AsBytes("a")));
}

}  // namespace
}  // namespace crvn::storage

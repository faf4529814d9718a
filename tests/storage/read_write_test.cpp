/*
 * Tests single-key reads and writes. For each stored, missing or deleted key, Get and Has must
 * agree. A missing key returns the ErrNotFound sentinel itself, while deleting a key never written
 * is not an error. The value returned by Get stays intact after the key is overwritten.
 */
#include <optional>

#include "temp_store.h"

namespace crvn::storage {
namespace {

using ReadWriteTest = StoreTest;

TEST_F(ReadWriteTest, GetAndHasFollowWhatIsStored) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // nothing stored when empty
    bool deleteAfter;
  };
  // The embedded zero byte shows that values keep their full length rather than ending at a NUL.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, false},
      {"empty value", std::string(), false},
      {"plain value", std::string("v\0w", 3), false},
      {"deleted", std::string("gone"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = std::string("k/") + c.name;
    if (c.stored) PutOK(key, *c.stored);
    if (c.deleteAfter) {
      ASSERT_FALSE(db_->Delete(AsBytes(key)));
    }
    // A key counts as present only when it was stored and not deleted afterwards.
    const bool present = c.stored && !c.deleteAfter;

    auto got = db_->Get(AsBytes(key));
    auto has = db_->Has(AsBytes(key));
    ASSERT_TRUE(has.ok()) << has.error().Message();
    EXPECT_EQ(*has, present);
    if (present) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(AsText(*got), *c.stored);
    } else {
      ASSERT_FALSE(got.ok());
      // Missing and deleted keys both return ErrNotFound itself, checked by identity and by its
      // text.
      EXPECT_TRUE(got.error().SameAs(ErrNotFound));
      EXPECT_EQ(got.error().Message(), "key not found");
    }
  }
}

TEST_F(ReadWriteTest, DeletingMissingKeyIsNotAnError) {
  EXPECT_FALSE(db_->Delete(AsBytes("never written")));
}

TEST_F(ReadWriteTest, GetReturnsCopyThatOutlivesLaterWrites) {
  PutOK("k", "first");
  auto got = db_->Get(AsBytes("k"));
  ASSERT_TRUE(got.ok());
  // The overwrite is longer than the first value, yet the earlier result still reads "first".
  PutOK("k", "second value");
  EXPECT_EQ(AsText(*got), "first");
}

}  // namespace
}  // namespace crvn::storage

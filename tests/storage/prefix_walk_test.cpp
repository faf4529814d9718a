#include "temp_store.h"
#include "util/hex.h"

namespace crvn::storage {
namespace {

class PrefixWalkTest : public StoreTest {
 protected:
  void PutBytes(const Bytes& key, std::string_view value = "v") {
    ASSERT_FALSE(db_->Put(key, AsBytes(value)));
  }

  // Every key visited under prefix, in visiting order.
  std::vector<Bytes> Walk(const Bytes& prefix) {
    std::vector<Bytes> keys;
    util::Error err = db_->ForEachWithPrefix(prefix, [&](ByteSpan key, ByteSpan) {
      keys.emplace_back(key.begin(), key.end());
      return util::Error();
    });
    EXPECT_FALSE(err) << err.Message();
    return keys;
  }
};

Bytes Concat(Bytes head, std::initializer_list<uint8_t> tail) {
  head.insert(head.end(), tail);
  return head;
}

// Under a two-byte prefix the prefix itself comes first, then the prefix and a
// zero byte, then higher bytes; neighbours just outside the range are skipped.
// Prefixes ending in 0xff exercise the end of the range rolling over. The cases
// share one store: no key of one case lies inside another case's range.
TEST_F(PrefixWalkTest, VisitsPrefixRangeInUnsignedByteOrder) {
  const std::vector<Bytes> prefixes = {{0x10, 0x20}, {0x10, 0xff}, {0xff, 0xff}, {0x00, 0x00}};
  for (const Bytes& p : prefixes) {
    SCOPED_TRACE(util::HexEncode(p));

    const std::vector<Bytes> inside = {
        p,
        Concat(p, {0x00}),
        Concat(p, {0x00, 0x00}),
        Concat(p, {0x01}),
        Concat(p, {0x7f, 0xff}),
        Concat(p, {0x80}),
        Concat(p, {0xff}),
        Concat(p, {0xff, 0xff, 0xff}),
    };
    std::vector<Bytes> outside = {Bytes{p[0]}};  // shorter: a prefix of the prefix
    if (p[1] > 0) outside.push_back({p[0], uint8_t(p[1] - 1), 0xff});
    if (p[1] < 0xff) outside.push_back({p[0], uint8_t(p[1] + 1)});
    if (p[0] < 0xff) outside.push_back({uint8_t(p[0] + 1)});
    for (auto it = inside.rbegin(); it != inside.rend(); ++it) PutBytes(*it);
    for (const Bytes& k : outside) PutBytes(k);

    EXPECT_EQ(Walk(p), inside);
  }
}

TEST_F(PrefixWalkTest, NoMatchCallsNothing) {
  PutBytes({0x01, 0x01});
  PutBytes({0x03});
  int calls = 0;
  util::Error err = db_->ForEachWithPrefix(Bytes{0x02}, [&](ByteSpan, ByteSpan) {
    ++calls;
    return util::Error();
  });
  EXPECT_FALSE(err);
  EXPECT_EQ(calls, 0);
}

TEST_F(PrefixWalkTest, PassesValues) {
  PutBytes({0x05, 0x01}, "one");
  PutBytes({0x05, 0x02}, "");
  std::vector<std::string> values;
  ASSERT_FALSE(db_->ForEachWithPrefix(Bytes{0x05}, [&](ByteSpan, ByteSpan value) {
    values.push_back(AsText(value));
    return util::Error();
  }));
  EXPECT_EQ(values, (std::vector<std::string>{"one", ""}));
}

TEST_F(PrefixWalkTest, CallbackErrorStopsWalkAndIsReturnedUnchanged) {
  for (uint8_t i = 0; i < 5; ++i) PutBytes({0x07, i});
  const util::Error stop = util::Error::New("stop here");
  std::vector<Bytes> seen;
  util::Error err = db_->ForEachWithPrefix(Bytes{0x07}, [&](ByteSpan key, ByteSpan) {
    seen.emplace_back(key.begin(), key.end());
    return key[1] == 2 ? stop : util::Error();
  });
  EXPECT_TRUE(err.SameAs(stop));
  EXPECT_EQ(seen, (std::vector<Bytes>{{0x07, 0}, {0x07, 1}, {0x07, 2}}));
}

TEST_F(PrefixWalkTest, WritesDuringWalkAreNotSeen) {
  PutBytes({0x09, 0x01});
  PutBytes({0x09, 0x03});
  PutBytes({0x09, 0x05}, "old");
  std::vector<Bytes> seen;
  std::string lastValue;
  util::Error err = db_->ForEachWithPrefix(Bytes{0x09}, [&](ByteSpan key, ByteSpan value) {
    seen.emplace_back(key.begin(), key.end());
    lastValue = AsText(value);
    if (key[1] == 0x01) {
      auto batch = db_->NewBatch();
      batch->Put(Bytes{0x09, 0x02}, AsBytes("new"));  // ahead of the walk
      batch->Delete(Bytes{0x09, 0x03});
      batch->Put(Bytes{0x09, 0x05}, AsBytes("changed"));
      if (util::Error werr = batch->Write()) return werr;
    }
    return util::Error();
  });
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(seen, (std::vector<Bytes>{{0x09, 0x01}, {0x09, 0x03}, {0x09, 0x05}}));
  EXPECT_EQ(lastValue, "old");
  EXPECT_EQ(Walk({0x09}), (std::vector<Bytes>{{0x09, 0x01}, {0x09, 0x02}, {0x09, 0x05}}));
}

}  // namespace
}  // namespace crvn::storage

/*
 * Tests for the transaction wire format. Serialize writes the version, a varint input count, each
 * input's outpoint, script and sequence, a varint output count, each output's value and script,
 * and then the lock time. DeserializeTx reads a transaction back from the front of a buffer and
 * reports how many bytes it used. The cases cover truncation at every byte and declared counts too
 * large for the buffer. They also check that a long-form count is re-encoded in shortest form, so
 * TxID follows the re-encoding. IsCoinbase, OutPoint hashing and the count-prefixed transaction
 * list are tested as well.
 */
#include "primitives/transaction.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "crypto/hash.h"
#include "primitives/errors.h"
#include "test_bytes.h"

namespace crvn::primitives {
namespace {

using testing::Hex;

// A cut can fail in two ways: inside a count's varint prefix (errInvalidVarInt) or in any other
// field (errTooShort), so truncation tests accept either one.
bool isDecodeError(const util::Error& err) {
  return util::Is(err, errTooShort) || util::Is(err, errInvalidVarInt);
}

class TransactionTest : public ::testing::Test {
 protected:
  // Two inputs (one script long enough for a 3-byte length), two outputs (one with
  // an empty script and a negative value), non-default version and lock time.
  static Transaction sample() {
    Transaction tx;
    tx.Version = 2;
    Hash32 prev;
    prev.fill(0xAB);
    // A 253-byte script is the smallest one whose length needs the 0xFD prefix plus two bytes
    // (fdfd00), so this input tests the 3-byte length form.
    tx.Inputs.push_back({{prev, 7}, Bytes(253, 0x5A), 0x01020304});
    // Zero txid, index 0, an empty script and the all-ones sequence give a zero-length script and
    // the largest sequence value.
    tx.Inputs.push_back({{Hash32{}, 0}, Bytes{}, 0xFFFFFFFF});
    tx.Outputs.push_back({5'000'000'000, Bytes(25, 0x76)});
    // A value of -1 serializes as eight 0xFF bytes, as the first test's expected hex shows, so
    // negative values must survive a round trip.
    tx.Outputs.push_back({-1, Bytes{}});
    tx.LockTime = 0xCAFEBABE;
    return tx;
  }
};

TEST_F(TransactionTest, EncodesFieldsInOrderLittleEndian) {
  Transaction tx;
  tx.Version = 1;
  Hash32 prev;
  prev.fill(0x11);
  tx.Inputs.push_back({{prev, 2}, Bytes{0xAB, 0xCD}, 0xFFFFFFFF});
  tx.Outputs.push_back({-1, Bytes{0x51}});
  tx.LockTime = 0x01020304;

  // Traced: version 1 is 01000000, one input, 32 bytes of 0x11 as 64 '1' digits, index 2 is
  // 02000000, script length 02 then abcd, sequence ffffffff, one output, value -1 is
  // ffffffffffffffff, script 0151, lock time 0x01020304 is 04030201.
  const Bytes want = Hex(
      "01000000 01" + std::string(64, '1') + "02000000 02abcd ffffffff"
      "01 ffffffffffffffff 0151 04030201");
  EXPECT_EQ(tx.Serialize(), want);
  EXPECT_EQ(tx.SerializedSize(), want.size());
  // The id is crypto::Hash256 of exactly these serialized bytes.
  EXPECT_EQ(tx.TxID(), crypto::Hash256(want));
}

TEST_F(TransactionTest, RoundTripsAndReportsBytesUsed) {
  const Transaction tx = sample();
  Bytes encoded = tx.Serialize();
  ASSERT_EQ(encoded.size(), tx.SerializedSize());
  const size_t length = encoded.size();
  // Two trailing bytes check that decoding stops at the transaction's end: Read must be the
  // transaction's length, not the buffer's.
  encoded.insert(encoded.end(), {0xDE, 0xAD});  // the caller's bytes

  auto decoded = DeserializeTx(encoded);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  EXPECT_EQ(decoded->Tx, tx);
  EXPECT_EQ(decoded->Read, length);
}

TEST_F(TransactionTest, EveryTruncationFailsWithADecodeSentinel) {
  const Bytes encoded = sample().Serialize();
  // Every prefix must fail, from the empty one (cut 0) to one byte short of the full encoding; a
  // prefix must never decode as a shorter valid transaction.
  for (size_t cut = 0; cut < encoded.size(); ++cut) {
    auto decoded = DeserializeTx(ByteSpan(encoded).first(cut));
    ASSERT_FALSE(decoded.ok()) << "cut at " << cut;
    EXPECT_TRUE(isDecodeError(decoded.error())) << "cut at " << cut << ": "
                                                << decoded.error().Message();
  }
}

// Each declared count or script length is far larger than the bytes that follow it, and must be
// rejected with errTooShort and its fixed message.
TEST_F(TransactionTest, HugeCountsAndLengthsFailAtOnce) {
  const std::string txid(64, '0');
  struct Case {
    const char* name;
    std::string hex;
  };
  // In these hex strings, fe plus 4 bytes encodes 0xFFFFFFFF and ff plus 8 bytes encodes 2^64-1.
  const std::vector<Case> cases = {
      {"input count 0xFFFFFFFF", "01000000 feffffffff 0000000000"},
      {"input count 2^64-1", "01000000 ffffffffffffffffff 00000000"},
      {"output count 0xFFFFFFFF", "01000000 00 feffffffff 00000000"},
      {"script length 2^64-1",
       "01000000 01" + txid + "00000000 ffffffffffffffffff 00112233"},
      {"output script length 2^64-1",
       "01000000 00 01 0000000000000000 ffffffffffffffffff 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = DeserializeTx(Hex(c.hex));
    ASSERT_FALSE(decoded.ok());
    EXPECT_TRUE(util::Is(decoded.error(), errTooShort));
    EXPECT_EQ(decoded.error().Message(), "data too short for deserialization");
  }
}

// fd0100 is count 1 written in three bytes. Decoding accepts it, and Read counts all of longForm.
// Serialize writes the one-byte 01, so the TxID is the hash of shortForm, not of the bytes
// received.
TEST_F(TransactionTest, LongFormCountReencodesShortestAndIdFollows) {
  // Shared tail: a txid of 32 bytes of 0x22, index 0, an empty script, sequence ffffffff, zero
  // outputs and lock time 0.
  const std::string body = std::string(64, '2') + "00000000 00 ffffffff 00 00000000";
  const Bytes longForm = Hex("01000000 fd0100" + body);
  const Bytes shortForm = Hex("01000000 01" + body);

  auto decoded = DeserializeTx(longForm);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  EXPECT_EQ(decoded->Read, longForm.size());
  EXPECT_EQ(decoded->Tx.Serialize(), shortForm);
  EXPECT_EQ(decoded->Tx.TxID(), crypto::Hash256(shortForm));
  EXPECT_NE(decoded->Tx.TxID(), crypto::Hash256(longForm));
}

// Only Inputs[0] decides the result. The last two cases change one outpoint field each and are not
// coinbases, so the first input must equal kNullOutPoint in both fields.
TEST(IsCoinbase, LooksOnlyAtTheFirstInput) {
  Hash32 someTx;
  someTx.fill(0x01);
  const TxInput null{kNullOutPoint, {}, 0};
  const TxInput spend{{someTx, 0}, {}, 0};
  struct Case {
    const char* name;
    std::vector<TxInput> inputs;
    bool want;
  };
  const std::vector<Case> cases = {
      {"no inputs", {}, false},
      {"null outpoint", {null}, true},
      {"null outpoint then a spend", {null, spend}, true},
      {"spend then null outpoint", {spend, null}, false},
      {"zero txid, index 0", {TxInput{{Hash32{}, 0}, {}, 0}}, false},
      {"non-zero txid, index 0xFFFFFFFF", {TxInput{{someTx, 0xFFFFFFFF}, {}, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transaction tx;
    tx.Inputs = c.inputs;
    EXPECT_EQ(tx.IsCoinbase(), c.want);
  }
}

// The hash must use both the txid and the index: a and b differ only in their last byte, and {a,
// 0} and {a, 1} differ only in the index.
TEST(OutPoint, BothFieldsTellOutpointsApartInHashSets) {
  Hash32 a{}, b{};
  b[31] = 1;  // differs outside the bytes a hash might sample
  // The duplicate {a, 0} collapses, leaving 3 members.
  std::unordered_set<OutPoint> set{{a, 0}, {a, 1}, {b, 0}, {a, 0}};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(OutPoint{b, 0}));
  EXPECT_FALSE(set.contains(OutPoint{b, 1}));
}

// Reuses sample() from TransactionTest.
class TransactionListTest : public TransactionTest {};

// The list is a varint count followed by each transaction. The appended 0x99 must be left unread
// and must not cause an error.
TEST_F(TransactionListTest, RoundTripsIgnoringTrailingBytes) {
  Transaction second;
  second.Outputs.push_back({42, Bytes{0x51}});
  const std::vector<TxRef> txs = {std::make_shared<const Transaction>(sample()),
                                  std::make_shared<const Transaction>(second)};
  Bytes encoded = SerializeTransactions(txs);
  EXPECT_EQ(encoded.size(), SerializedTransactionsSize(txs));
  encoded.push_back(0x99);

  auto decoded = DeserializeTransactions(encoded);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  ASSERT_EQ(decoded->size(), 2u);
  EXPECT_EQ(*(*decoded)[0], sample());
  EXPECT_EQ(*(*decoded)[1], second);
}

// An empty buffer decodes as an empty list, not as a too-short error.
TEST_F(TransactionListTest, EmptyInputIsAnEmptyList) {
  auto decoded = DeserializeTransactions({});
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(decoded->empty());
}

TEST_F(TransactionListTest, BadCountsAndMissingTransactionsFail) {
  const Bytes one = sample().Serialize();
  struct Case {
    const char* name;
    Bytes input;
    const util::Error* want;
  };
  // Count 2 followed by only one serialized transaction, so reading the second one runs out of
  // bytes.
  Bytes twoButOne = Hex("02");
  twoButOne.insert(twoButOne.end(), one.begin(), one.end());
  const std::vector<Case> cases = {
      {"cut-short count", Hex("fd01"), &errInvalidVarInt},
      {"count 0xFFFFFFFF", Hex("feffffffff 01000000 00 00 00000000"), &errTooShort},
      {"count 2, one present", twoButOne, &errTooShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = DeserializeTransactions(c.input);
    ASSERT_FALSE(decoded.ok());
    EXPECT_TRUE(util::Is(decoded.error(), *c.want)) << decoded.error().Message();
  }
}

}  // namespace
}  // namespace crvn::primitives

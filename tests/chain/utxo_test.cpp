/*
 * Tests the unspent-output layer. It checks the byte layout of output records and undo records and
 * how short or odd records decode. It checks the store key formats and their ordering. It checks
 * the exact sequence of batch operations that adding a block produces. Finally it checks UTXOSet
 * on a real temporary store: applying a block, Get, Balance, and the address listing, compared
 * against a full scan.
 */
#include "chain/utxo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "chain/store_keys.h"
#include "chain/test_support.h"
#include "chain/utxo_address_index.h"
#include "primitives/coinbase.h"
#include "storage/temp_store.h"
#include "util/hex.h"

namespace crvn::chain {
namespace {

using primitives::Block;
using primitives::OutPoint;
using primitives::Transaction;
using support::BatchOp;
using support::FilledHash;
using support::MapView;
using support::NewTx;
using support::RecordingBatch;
using support::Ref;
using util::HexEncode;

// Spaces only group the expected bytes; the text must be valid hex because the result is
// dereferenced.
Bytes Hex(std::string text) {
  std::erase(text, ' ');
  return *util::HexDecode(text);
}

// Copying into Bytes lets keys compare as unsigned byte vectors.
template <typename Key>
Bytes KeyBytes(const Key& key) {
  return Bytes(key.begin(), key.end());
}

TEST(UTXORecord, LayoutMixesBigEndianIndexWithLittleEndianFields) {
  // The record is the 32-byte txid, then the 4-byte index, 8-byte value, 4-byte script length, the
  // script, the 8-byte height and one flag byte. 5'000'000'000 is 0x012A05F200, written low byte
  // first as 00 f2 05 2a 01 00 00 00.
  const UTXO u{FilledHash(0x11), 0x01020304, 5'000'000'000, {0xaa, 0xbb}, 0x0102, true};
  EXPECT_EQ(HexEncode(u.Serialize()), std::string(64, '1') +
                                          "01020304"            // index, big-endian
                                          "00f2052a01000000"    // value
                                          "02000000"            // script length
                                          "aabb"                // script
                                          "0201000000000000"    // height
                                          "01");                // coinbase flag
  auto back = DeserializeUTXO(u.Serialize());
  ASSERT_TRUE(back.ok()) << back.error().Message();
  EXPECT_EQ(*back, u);
}

TEST(UTXORecord, DecodingShortAndOddRecords) {
  const UTXO empty{FilledHash(0x22), 7, 42, {}, 9, true};
  const Bytes full = empty.Serialize();
  // With an empty script the record is 32+4+8+4+8+1 = 57 bytes.
  ASSERT_EQ(full.size(), 57u);

  // cut keeps the first n bytes of the record.
  auto cut = [&](size_t n) { return Bytes(full.begin(), full.begin() + n); };
  Bytes flagTwo = full;
  flagTwo[56] = 2;
  Bytes trailing = full;
  trailing.push_back(0xff);
  Bytes claimsMore = full;
  // Offset 44 = 32+4+8 is the first byte of the script length field.
  claimsMore[44] = 10;  // one byte more than the height and flag that follow
  Bytes claimsAll = full;
  // The largest 32-bit length is rejected against the data as well.
  std::fill(claimsAll.begin() + 44, claimsAll.begin() + 48, 0xff);

  struct Case {
    const char* name;
    Bytes data;
    std::string error;    // "" when it decodes
    bool coinbase = false;
  };
  // A missing flag or any flag other than 1 decodes as non-coinbase, and extra bytes are ignored.
  // Fewer than 48 bytes, which is everything up to the end of the length field, fails before the
  // height is read.
  const Case cases[] = {
      {"whole record", full, "", true},
      {"without the flag byte", cut(56), "", false},
      {"flag byte other than 1", flagTwo, "", false},
      {"bytes after the record", trailing, "", true},
      {"55 bytes", cut(55), "utxo data too short for height"},
      {"48 bytes", cut(48), "utxo data too short for height"},
      {"47 bytes", cut(47), "utxo data too short: 47 bytes"},
      {"nothing", {}, "utxo data too short: 0 bytes"},
      {"length beyond the data", claimsMore, "utxo script length 10 exceeds data"},
      {"largest length", claimsAll, "utxo script length 4294967295 exceeds data"},
  };
  for (const auto& c : cases) {
    auto got = DeserializeUTXO(c.data);
    if (!c.error.empty()) {
      EXPECT_EQ(got.error().Message(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Message();
    UTXO want = empty;
    want.IsCoinbase = c.coinbase;
    EXPECT_EQ(*got, want) << c.name;
  }
}

// Heights and indexes are big-endian after a fixed prefix, so byte order matches numeric order.
// 256 sorts after 1 even though its low byte is 0.
TEST(StoreKeys, FixedBytesAndNumericOrder) {
  EXPECT_EQ(HexEncode(heightKey(1)), "682f" "0000000000000001");
  EXPECT_EQ(HexEncode(utxoKey({FilledHash(0xab), 0x0102})),
            "752f" + HexEncode(FilledHash(0xab)) + "2f" "00000102");
  EXPECT_EQ(HexEncode(undoKey(FilledHash(0x01))), "62752f" + HexEncode(FilledHash(0x01)));

  const Hash32 txid = FilledHash(0x5c);
  const Bytes k0 = KeyBytes(utxoKey({txid, 0}));
  const Bytes k1 = KeyBytes(utxoKey({txid, 1}));
  const Bytes k256 = KeyBytes(utxoKey({txid, 256}));
  EXPECT_LT(k0, k1);  // vector comparison is unsigned, as the store orders keys
  EXPECT_LT(k1, k256);
  EXPECT_LT(KeyBytes(heightKey(255)), KeyBytes(heightKey(256)));
}

// An empty list is just a zero count. Each entry is the txid, the big-endian index, a
// little-endian record length and the record: a's one-byte script makes 58 (0x3a), and b's empty
// script makes 57 (0x39).
TEST(UndoRecord, CountThenOutpointLengthAndRecordPerEntry) {
  EXPECT_EQ(serializeUndoData({}), Bytes{0x00});

  const UTXO a{FilledHash(0x0a), 1, 100, {0x51}, 3, false};
  const UTXO b{FilledHash(0x0b), 0x0100, 200, {}, 4, true};
  const std::vector<spentUTXO> spent = {{{a.TxID, a.Index}, a}, {{b.TxID, b.Index}, b}};
  Bytes want = Hex("02");
  auto append = [&](const Bytes& part) { want.insert(want.end(), part.begin(), part.end()); };
  append(Bytes(a.TxID.begin(), a.TxID.end()));
  append(Hex("00000001 3a000000"));  // index big-endian, record length 58 little-endian
  append(a.Serialize());
  append(Bytes(b.TxID.begin(), b.TxID.end()));
  append(Hex("00000100 39000000"));
  append(b.Serialize());
  EXPECT_EQ(serializeUndoData(spent), want);
}

// A block at height 7 whose coinbase pays two outputs and whose second
// transaction spends two stored outputs into one.
class BlockApplication : public ::testing::Test {
 protected:
  // The block's second transaction spends 600+400 into one output of 950. The coinbase pays 90 and
  // an extra 10.
  void SetUp() override {
    storedA_ = {FilledHash(0xa1), 0, 600, {0x51}, 3, false};
    storedB_ = {FilledHash(0xb2), 5, 400, {0x52}, 4, true};
    view_.Add(storedA_);
    view_.Add(storedB_);

    Transaction coinbase = primitives::NewCoinbaseTx(7, 90, Bytes{0x61}, 0);
    coinbase.Outputs.push_back({10, Bytes{0x62}});
    block_.Header.Height = 7;
    block_.Txs = {Ref(coinbase), Ref(NewTx({{storedA_.TxID, 0}, {storedB_.TxID, 5}}, {{950, {0x63}}}))};
    txids_ = BlockTxIDs(block_);
  }

  // The record expected for an output of this block: height 7, and coinbase only for transaction
  // 0.
  UTXO created(size_t tx, uint32_t index) const {
    const auto& out = block_.Txs[tx]->Outputs[index];
    return {txids_[tx], index, out.Value, out.ScriptPubKey, 7, tx == 0};
  }

  UTXO storedA_, storedB_;
  MapView view_;
  Block block_;
  std::vector<Hash32> txids_;
};

// Per transaction, its spent inputs are deleted before its outputs are put. Coinbase inputs delete
// nothing, and the undo record comes last.
TEST_F(BlockApplication, BatchHoldsCreatesDeletesAndUndoInBlockOrder) {
  const Hash32 blockHash = FilledHash(0xee);
  RecordingBatch batch;
  // The store fails every read: spent outputs must come from the view given.
  support::NoStore store;
  UTXOSet set(store);
  set.AddBlockToBatch(batch, block_, blockHash, txids_, view_);

  struct Want {
    BatchOp::Kind kind;
    Bytes key;
    Bytes value;
  };
  const std::vector<spentUTXO> spent = {{{storedA_.TxID, 0}, storedA_}, {{storedB_.TxID, 5}, storedB_}};
  const Want want[] = {
      {BatchOp::kPut, KeyBytes(utxoKey({txids_[0], 0})), created(0, 0).Serialize()},
      {BatchOp::kPut, KeyBytes(utxoKey({txids_[0], 1})), created(0, 1).Serialize()},
      {BatchOp::kDelete, KeyBytes(utxoKey({storedA_.TxID, 0})), {}},
      {BatchOp::kDelete, KeyBytes(utxoKey({storedB_.TxID, 5})), {}},
      {BatchOp::kPut, KeyBytes(utxoKey({txids_[1], 0})), created(1, 0).Serialize()},
      {BatchOp::kPut, KeyBytes(undoKey(blockHash)), serializeUndoData(spent)},
  };
  // The address index entries are checked by the index's own tests.
  std::erase_if(batch.ops, [](const BatchOp& op) { return op.key.size() >= 2 && op.key[0] == 'u' && op.key[1] == 'a'; });
  ASSERT_EQ(batch.ops.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(batch.ops[i].kind, want[i].kind);
    EXPECT_EQ(HexEncode(batch.ops[i].key), HexEncode(want[i].key));
    EXPECT_EQ(HexEncode(batch.ops[i].value), HexEncode(want[i].value));
  }
  // The undo record's count byte is 2, one entry per spent stored output.
  EXPECT_EQ(batch.ops.back().value.at(0), 0x02);
}

class UTXOStore : public storage::StoreTest {
 protected:
  // Writes a record straight under its key, bypassing UTXOSet.
  void put(const UTXO& u) { ASSERT_FALSE(db_->Put(utxoKey({u.TxID, u.Index}), u.Serialize())); }
};

TEST_F(UTXOStore, ApplySpendsCreatesAndWritesTheUndoRecord) {
  UTXOSet set(*db_);
  const UTXO stored{FilledHash(0xa1), 2, 600, {0x51}, 3, false};
  put(stored);

  Block block;
  block.Header.Height = 8;
  // The second input names an output that is not stored. Apply still succeeds, and that input adds
  // nothing to the undo record.
  const Transaction spend = NewTx({{stored.TxID, 2}, {FilledHash(0x99), 0}}, {{500, {0x63}}});
  // A transaction spending an output created earlier in the same block: the
  // output is put and then deleted, and it is not part of the undo record.
  const Transaction chained = NewTx({{spend.TxID(), 0}}, {{400, {0x64}}});
  block.Txs = {Ref(primitives::NewCoinbaseTx(8, 50, Bytes{0x61}, 0)), Ref(spend), Ref(chained)};
  // An empty error means the block was applied.
  ASSERT_FALSE(set.Apply(block));

  const auto ids = BlockTxIDs(block);
  EXPECT_FALSE(set.Get({stored.TxID, 2}));
  EXPECT_FALSE(set.Get({ids[1], 0}));
  auto coinbaseOut = set.Get({ids[0], 0});
  ASSERT_TRUE(coinbaseOut);
  EXPECT_EQ(*coinbaseOut, (UTXO{ids[0], 0, 50, {0x61}, 8, true}));
  auto chainedOut = set.Get({ids[2], 0});
  ASSERT_TRUE(chainedOut);
  EXPECT_EQ(*chainedOut, (UTXO{ids[2], 0, 400, {0x64}, 8, false}));

  // The undo record is stored under the block's header hash.
  auto undo = db_->Get(undoKey(block.Header.Hash()));
  ASSERT_TRUE(undo.ok()) << undo.error().Message();
  const spentUTXO only[] = {{{stored.TxID, 2}, stored}};
  EXPECT_EQ(*undo, serializeUndoData(only));
}

TEST_F(UTXOStore, GetTreatsMissingAndCorruptRecordsAsAbsent) {
  UTXOSet set(*db_);
  const UTXO u{FilledHash(0x01), 0, 5, {0x51}, 1, false};
  put(u);
  // A 30-byte record is under the 48-byte minimum, so Get treats it as absent.
  ASSERT_FALSE(db_->Put(utxoKey({FilledHash(0x02), 0}), Bytes(30, 0x00)));
  EXPECT_EQ(set.Get({u.TxID, 0}), u);
  EXPECT_FALSE(set.Get({u.TxID, 1}));
  EXPECT_FALSE(set.Get({FilledHash(0x02), 0}));
}

// Only scripts equal to the owner's exact P2PKH script count. A trailing extra byte or a missing
// last byte excludes an output.
TEST_F(UTXOStore, BalanceAndListingCountOnlyExactP2PKHOutputs) {
  UTXOSet set(*db_);
  const Hash20 owner = crypto::Hash160(AsBytes("owner"));
  const Hash20 other = crypto::Hash160(AsBytes("other"));
  const Bytes ownerScript = primitives::P2PKHScript(owner);
  Bytes extraByte = ownerScript;
  extraByte.push_back(0x00);

  const UTXO paid[] = {
      {FilledHash(0x30), 1, 7, ownerScript, 2, false},
      {FilledHash(0x10), 256, 11, ownerScript, 5, true},
      {FilledHash(0x10), 3, 5, ownerScript, 4, false},
  };
  for (const auto& u : paid) put(u);
  put({FilledHash(0x20), 0, 1000, primitives::P2PKHScript(other), 1, false});
  put({FilledHash(0x21), 0, 1000, extraByte, 1, false});
  put({FilledHash(0x22), 0, 1000, Bytes(ownerScript.begin(), ownerScript.end() - 1), 1, false});
  // A record under the prefix that does not decode is skipped.
  ASSERT_FALSE(db_->Put(utxoKey({FilledHash(0x23), 0}), Bytes(80, 0xff)));
  // Records written straight into the set, as by a build without the address
  // index: the index is built from them.
  ASSERT_FALSE(ensureUtxoAddressIndex(*db_, FilledHash(0x99)));
  EXPECT_EQ(set.ScanUTXOsByAddress(owner).value(), set.GetUTXOsByAddress(owner).value());

  // 7+11+5 = 23. The other outputs of 1000 each are excluded.
  EXPECT_EQ(set.Balance(owner), 23);
  auto list = set.GetUTXOsByAddress(owner);
  ASSERT_TRUE(list.ok()) << list.error().Message();
  // Index 3 sorts before 256 under the same txid because indexes are big-endian, and txid 0x10
  // comes before 0x30.
  const std::vector<UTXO> byKey = {paid[2], paid[1], paid[0]};  // txid, then index
  EXPECT_EQ(*list, byKey);

  const Hash20 unknown = crypto::Hash160(AsBytes("nobody"));
  EXPECT_EQ(set.Balance(unknown), 0);
  auto none = set.GetUTXOsByAddress(unknown);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace crvn::chain

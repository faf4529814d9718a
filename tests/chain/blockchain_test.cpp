// The chain store over a real store: first and later starts, lookups, and the
// address index as blocks fill it.

#include "chain/blockchain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "chain/genesis.h"
#include "chain/store_keys.h"
#include "chain_fixture.h"
#include "primitives/p2pkh.h"
#include "util/hex.h"

namespace crvn::chain {
namespace {

using primitives::Block;
using primitives::TxRef;
using testutil::BlockRecipe;
using testutil::ChainHarness;
using testutil::DumpStore;
using testutil::TempDir;
using util::HexEncode;

// Copies a fixed-size key's bytes into a std::string, so it can be compared with DumpStore keys,
// which are held as text.
template <typename Key>
std::string K(const Key& key) {
  return std::string(key.begin(), key.end());
}

// Keeps only the keys of a dump, in an ordered set, so a test can check exactly which records
// exist whatever their values.
std::set<std::string> KeysOf(const testutil::Dump& dump) {
  std::set<std::string> keys;
  for (const auto& [k, v] : dump) keys.insert(k);
  return keys;
}

// An open, empty store in its own directory.
class EmptyStore : public testing::Test {
 protected:
  // Each test gets its own fresh directory from dir_. A failed open stops the fixture here, so db_
  // is set in every test body.
  void SetUp() override {
    auto db = storage::OpenEngine(dir_.Path());
    ASSERT_TRUE(db.ok()) << db.error().Message();
    db_ = std::move(*db);
  }

  TempDir dir_;
  std::unique_ptr<storage::EngineDB> db_;
};

// Runs once per network. The expected key set is exact, so an extra or missing record fails the
// comparison. A first start writes the genesis header and transaction list, the height-0 mapping,
// tip, the coinbase's tx index, one address entry for burnHash, the coinbase UTXO with its address
// entry, an undo record, a block-index entry and the address tip marker.
TEST(ChainStart, FirstStartWritesExactlyTheGenesisRecords) {
  for (const ChainParams* fixed : {&TestNetParams(), &MainNetParams()}) {
    SCOPED_TRACE(fixed->Name);
    TempDir dir;
    auto db = storage::OpenEngine(dir.Path());
    ASSERT_TRUE(db.ok());
    // A mutable copy is handed to NewBlockchain, and the test then expects the copy's GenesisHash
    // to equal the genesis header hash.
    ChainParams params = *fixed;
    auto chain = Blockchain::NewBlockchain(params, **db);
    ASSERT_TRUE(chain.ok()) << chain.error().Message();

    const Block genesis = GenesisBlock(*fixed);
    const Hash32 g = genesis.Header.Hash();
    const Hash32 cb = genesis.Txs[0]->TxID();
    EXPECT_EQ(params.GenesisHash, g);
    EXPECT_EQ((*chain)->BestHeight(), 0u);
    EXPECT_EQ((*chain)->BestHash(), g);

    const testutil::Dump dump = DumpStore(**db);
    const std::set<std::string> want = {
        K(blockKey(g)),      K(blockTxsKey(g)), K(heightKey(0)),
        std::string("tip"),  K(txIndexKey(cb)), K(addrIndexKey(burnHash, 0, cb)),
        K(utxoKey({cb, 0})), K(undoKey(g)),       K(blockIndexKey(g)),
        K(utxoAddrKey(burnHash, {cb, 0})), std::string(kUtxoAddrTipKey),
    };
    EXPECT_EQ(KeysOf(dump), want);
    EXPECT_EQ(dump.at("tip"), K(g));
    EXPECT_EQ(dump.at(K(heightKey(0))), K(g));
    // The genesis block spends nothing, and its undo record is expected to be exactly one zero
    // byte.
    EXPECT_EQ(dump.at(K(undoKey(g))), std::string(1, '\0'));
    auto coin = (*chain)->UTXOSet().Get({cb, 0});
    ASSERT_TRUE(coin.has_value());
    EXPECT_EQ(*coin, (UTXO{cb, 0, fixed->InitialReward, burnScript(), 0, true}));
  }
}

// The first chain goes out of scope before the second opens on the same store. The full dump taken
// in between must match after the second start, so a later start writes nothing and takes its tip
// from the stored record.
TEST_F(EmptyStore, LaterStartWritesNothingAndReloadsTheTip) {
  ChainParams first = TestNetParams();
  Hash32 genesis;
  {
    auto chain = Blockchain::NewBlockchain(first, *db_);
    ASSERT_TRUE(chain.ok());
    genesis = (*chain)->BestHash();
  }
  const testutil::Dump before = DumpStore(*db_);
  ChainParams second = TestNetParams();
  auto chain = Blockchain::NewBlockchain(second, *db_);
  ASSERT_TRUE(chain.ok()) << chain.error().Message();
  EXPECT_EQ(DumpStore(*db_), before);
  EXPECT_EQ((*chain)->BestHeight(), 0u);
  EXPECT_EQ((*chain)->BestHash(), genesis);
  EXPECT_EQ(second.GenesisHash, genesis);
}

// The inner harness mines three blocks and closes the store in its destructor. Reopening the same
// directory must restore that exact tip header, and a fourth block must still connect on it.
TEST(ChainStart, ReopenReloadsATipAboveGenesis) {
  TempDir dir;
  primitives::BlockHeader tip;
  {
    ChainHarness h(TestNetParams(), dir.Path());
    ASSERT_FALSE(h.MineEmpty(3));
    tip = h.Chain().BestHeader();
  }
  ChainHarness h(TestNetParams(), dir.Path());
  EXPECT_EQ(h.Chain().BestHeight(), 3u);
  EXPECT_EQ(h.Chain().BestHeader(), tip);
  EXPECT_EQ(h.Params().GenesisHash, GenesisBlock(TestNetParams()).Header.Hash());
  EXPECT_FALSE(h.Submit()) << "the reopened chain accepts the next block";
}

// Each case overwrites the tip record before start-up. A 31- or 33-byte value fails the length
// check. A 32-byte hash of an unknown block fails the header lookup instead. After each failure
// the store still holds only the tip record, so start-up fails before any genesis record is
// written.
TEST_F(EmptyStore, BrokenTipRecordFailsStartUp) {
  Hash32 unknown;
  unknown.fill(0xab);
  struct Case {
    const char* name;
    Bytes tip;
    std::string error;
  };
  const Case cases[] = {
      {"31 bytes", Bytes(31, 1), "invalid tip hash length: 31"},
      {"33 bytes", Bytes(33, 1), "invalid tip hash length: 33"},
      {"unknown block", Bytes(unknown.begin(), unknown.end()),
       "load tip header: get block header " + HexEncode(unknown) + ": key not found"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(db_->Put(AsBytes("tip"), c.tip));
    ChainParams params = TestNetParams();
    auto chain = Blockchain::NewBlockchain(params, *db_);
    ASSERT_FALSE(chain.ok()) << c.name;
    EXPECT_EQ(chain.error().Message(), c.error) << c.name;
    EXPECT_EQ(DumpStore(*db_).size(), 1u) << c.name << ": no genesis was written";
  }
}

// dir_ is declared before h_, and members are initialised in that order, so the directory exists
// before the harness opens a store in it.
class GenesisChain : public testing::Test {
 protected:
  TempDir dir_;
  ChainHarness h_{TestNetParams(), dir_.Path()};
  const Block genesis_ = GenesisBlock(TestNetParams());
};

TEST_F(GenesisChain, LookupsFindTheGenesisAndReportMissingKeys) {
  const Hash32 g = genesis_.Header.Hash();
  const Hash32 cb = genesis_.Txs[0]->TxID();

  auto found = h_.Chain().GetTransactionWithBlockHash(cb);
  ASSERT_TRUE(found.ok()) << found.error().Message();
  EXPECT_EQ(*found->Tx, *genesis_.Txs[0]);
  EXPECT_EQ(found->BlockHash, g);
  auto tx = h_.Chain().GetTransaction(cb);
  ASSERT_TRUE(tx.ok());
  EXPECT_EQ(**tx, *genesis_.Txs[0]);

  auto block = h_.Chain().GetBlock(g);
  ASSERT_TRUE(block.ok());
  EXPECT_EQ(block->Serialize(), genesis_.Serialize());
  auto at0 = h_.Chain().GetBlockHashAtHeight(0);
  ASSERT_TRUE(at0.ok());
  EXPECT_EQ(*at0, g);

  Hash32 unknown;
  unknown.fill(0xcd);
  const std::string hex = HexEncode(unknown);
  struct Case {
    const char* name;
    util::Error err;
    std::string message;
  };
  // Lookup errors prefix the storage error with context. A block missing from the store is
  // reported by its header lookup, so GetBlock reads the header first.
  const Case cases[] = {
      {"height above tip", h_.Chain().GetBlockHashAtHeight(1).error(),
       "get block hash at height 1: key not found"},
      {"unknown header", h_.Chain().GetBlockHeader(unknown).error(),
       "get block header " + hex + ": key not found"},
      {"unknown block", h_.Chain().GetBlock(unknown).error(),
       "get block header " + hex + ": key not found"},
      {"unknown txid", h_.Chain().GetTransaction(unknown).error(),
       "txindex lookup " + hex + ": key not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.err.Message(), c.message) << c.name;
    // util::Is must still find storage::ErrNotFound through the added context, so callers can tell
    // a missing key from other failures.
    EXPECT_TRUE(util::Is(c.err, storage::ErrNotFound)) << c.name;
  }
}

// ---- address index ----

std::vector<uint64_t> Heights(const std::vector<AddressTxRecord>& records) {
  // Keeps the records' order, so comparisons also check newest-first listing.
  std::vector<uint64_t> out;
  for (const auto& r : records) out.push_back(r.Height);
  return out;
}

// Decodes address-index keys read straight from the store. It assumes a 23-byte prefix (the "ai/"
// tag used elsewhere in these tests plus the 20-byte hash), then an 8-byte big-endian height at
// offsets 23 to 30, then the txid from offset 31.
std::vector<Hash32> IndexedTxids(storage::DB& db, const Hash20& hash, uint64_t height) {
  std::vector<Hash32> out;
  for (const auto& [key, value] : DumpStore(db, K(addrIndexPrefix(hash)))) {
    if (GetBE64(reinterpret_cast<const uint8_t*>(key.data()) + 23) != height) continue;
    Hash32 txid;
    std::copy(key.begin() + 31, key.end(), txid.begin());
    out.push_back(txid);
  }
  return out;
}

// The stored bytes must equal a fresh serialization of the decoded block at heights 0, 1 and 2. An
// unknown hash (first byte 7, the rest zero) must fail with ErrNotFound.
TEST_F(GenesisChain, StoredBlockBytesAreTheBlockEncoding) {
  ASSERT_FALSE(h_.MineEmpty(2));
  for (uint64_t height : {0, 1, 2}) {
    const Hash32 hash = *h_.Chain().GetBlockHashAtHeight(height);
    auto bytes = h_.Chain().GetBlockBytes(hash);
    ASSERT_TRUE(bytes.ok()) << bytes.error().Message();
    EXPECT_EQ(*bytes, h_.Chain().GetBlock(hash)->Serialize()) << height;
  }
  auto missing = h_.Chain().GetBlockBytes(Hash32{7});
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(util::Is(missing.error(), storage::ErrNotFound));
}

// On mainnet the coinbase pays the miner and also the admin script, so each hash gets its own
// entry at height 1. With the genesis burnHash entry that makes exactly three. The values are
// empty, because everything is held in the key.
TEST(AddressIndex, CoinbaseIndexesMinerAndAdminOutputs) {
  TempDir dir;
  ChainHarness h(MainNetParams(), dir.Path());
  ASSERT_FALSE(h.Submit());
  auto admin = primitives::ExtractP2PKHHash(h.Params().AdminScript());
  ASSERT_TRUE(admin.has_value());
  auto block = h.Chain().GetBlock(h.Chain().BestHash());
  ASSERT_TRUE(block.ok());
  const Hash32 cb = block->Txs[0]->TxID();

  const testutil::Dump entries = DumpStore(h.DB(), "ai/");
  const Hash32 genesisCb = GenesisBlock(MainNetParams()).Txs[0]->TxID();
  const std::set<std::string> want = {K(addrIndexKey(burnHash, 0, genesisCb)),
                                      K(addrIndexKey(h.Miner().hash, 1, cb)),
                                      K(addrIndexKey(*admin, 1, cb))};
  EXPECT_EQ(KeysOf(entries), want);
  for (const auto& [key, value] : entries) EXPECT_TRUE(value.empty());
}

TEST(AddressIndex, HistoryIsNewestFirstAndLimited) {
  TempDir dir;
  ChainHarness h(TestNetParams(), dir.Path());
  const testutil::TestKey payee = testutil::MakeKey(0x07);
  // The payee is paid by the coinbases of blocks 5, 7 and 9.
  for (uint64_t height = 1; height <= 10; ++height) {
    // Other heights pass an empty script, which makes the coinbase pay the miner.
    const bool pays = height == 5 || height == 7 || height == 9;
    ASSERT_FALSE(h.Submit(BlockRecipe().Payee(pays ? payee.script : Bytes()))) << height;
  }

  struct Case {
    int64_t limit;
    std::vector<uint64_t> heights;
  };
  // Limits 0 and -1 both return everything. A positive limit keeps that many newest records, and a
  // limit of 4, above the count, still returns three.
  const Case cases[] = {
      {0, {9, 7, 5}}, {-1, {9, 7, 5}}, {1, {9}}, {2, {9, 7}}, {3, {9, 7, 5}}, {4, {9, 7, 5}},
  };
  for (const auto& c : cases) {
    auto records = h.Chain().GetTransactionsByAddress(payee.hash, c.limit);
    ASSERT_TRUE(records.ok()) << records.error().Message();
    EXPECT_EQ(Heights(*records), c.heights) << "limit " << c.limit;
  }

  auto records = h.Chain().GetTransactionsByAddress(payee.hash, 0);
  ASSERT_TRUE(records.ok());
  for (const auto& r : *records) {
    SCOPED_TRACE(r.Height);
    auto block = h.Chain().GetBlock(*h.Chain().GetBlockHashAtHeight(r.Height));
    ASSERT_TRUE(block.ok());
    EXPECT_EQ(r.BlockHash, block->Header.Hash());
    EXPECT_EQ(r.Timestamp, block->Header.Timestamp);
    EXPECT_EQ(*r.Tx, *block->Txs[0]);
  }
  // The miner was paid at heights 1–4, 6, 8 and 10, so the newest three are 10, 8 and 6. Genesis
  // pays burnHash, not the miner.
  EXPECT_EQ(Heights(*h.Chain().GetTransactionsByAddress(h.Miner().hash, 3)),
            (std::vector<uint64_t>{10, 8, 6}));
  // A hash that was never paid gives an empty list, not an error.
  auto none = h.Chain().GetTransactionsByAddress(testutil::MakeKey(0x08).hash, 0);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

// One block whose ordinary transactions pay one hash several times, spending
// mature coinbase outputs of the miner.
TEST(AddressIndex, OutputsAreIndexedOncePerTransactionInTxidOrder) {
  TempDir dir;
  ChainHarness h(TestNetParams(), dir.Path());
  ASSERT_FALSE(h.MineEmpty(102));  // the coinbases of blocks 1 to 3 mature at 103
  const testutil::TestKey payee = testutil::MakeKey(0x07);
  const testutil::TestKey other = testutil::MakeKey(0x09);

  std::vector<TxRef> txs;
  for (uint64_t height = 1; height <= 3; ++height) {
    const testutil::Coin coin = h.CoinbaseCoin(height);
    std::vector<primitives::TxOutput> outs = {{coin.value / 2, payee.script}};
    if (height == 1) outs.push_back({coin.value / 4, payee.script});  // twice to one hash
    txs.push_back(h.Spend(h.Miner(), {coin}, outs));
  }
  // Block order opposite to txid order, so that the listing order is the index's own.
  std::sort(txs.begin(), txs.end(),
            [](const TxRef& a, const TxRef& b) { return a->TxID() > b->TxID(); });
  // The coinbase at 103 pays other. So the payee's only entries at 103 come from the three spends,
  // and the miner is paid nothing in that block.
  ASSERT_FALSE(h.Submit(BlockRecipe().Txs(txs).Payee(other.script)));

  auto records = h.Chain().GetTransactionsByAddress(payee.hash, 0);
  ASSERT_TRUE(records.ok());
  ASSERT_EQ(records->size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*records)[i].Height, 103u);
    // txs is sorted by descending txid, so txs[2 - i] walks it in ascending order. Records within
    // one height come in ascending txid order, one per transaction, even for the one that pays the
    // payee twice.
    EXPECT_EQ((*records)[i].Tx->TxID(), txs[2 - i]->TxID()) << i;
  }
  // The miner's outputs were spent in block 103 but nothing paid the miner there.
  EXPECT_TRUE(IndexedTxids(h.DB(), h.Miner().hash, 103).empty());
  // Spending the miner's coins adds no entry for the miner. Its newest record is still block 102's
  // coinbase.
  auto miner = h.Chain().GetTransactionsByAddress(h.Miner().hash, 1);
  ASSERT_TRUE(miner.ok());
  EXPECT_EQ(Heights(*miner), std::vector<uint64_t>{102});
}

}  // namespace
}  // namespace crvn::chain

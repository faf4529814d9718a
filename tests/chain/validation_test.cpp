/*
 * Tests the header, block, subsidy and transaction checks with tables of cases, each comparing the
 * returned error message with an exact expected string, where an empty string means the input
 * passed. Headers start as a valid child of a fixed parent against a fixed clock, are mined under
 * easy bits, then changed one rule at a time; cases with several faults pin which check reports
 * first. The BlockRules fixture holds a parent at height 9, a view of seventy 1000-atom outputs
 * locked to one key, and helpers that build coinbases, signed spends and sealed blocks on that
 * parent. Later tests fix how block-level, transaction-level and parallel script failures are
 * ordered.
 */
#include "chain/validation.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "chain/test_support.h"
#include "primitives/coinbase.h"
#include "util/hex.h"

namespace crvn::chain {
namespace {

using primitives::Block;
using primitives::BlockHeader;
using primitives::OutPoint;
using primitives::Transaction;
using primitives::TxOutput;
using support::FilledHash;
using support::MapView;
using support::NewTx;
using support::Ref;
using support::SignInput;
using support::TestKey;
using support::WrongSignature;
using util::HexEncode;

// Headers keep these bits unless a case swaps in kImpossibleBits; only headers with these bits are
// mined, and every case that mines them expects the work check to pass.
constexpr uint32_t kEasyBits = 0x207fffff;
constexpr uint32_t kImpossibleBits = 0x03000001;  // target 1: no hash meets it
// Full reward below the first halving: a valid mainnet coinbase pays kSubsidy - kAdminFee to the
// miner and kAdminFee to the admin script, which sums to exactly kSubsidy.
constexpr int64_t kSubsidy = 5'000'000'000;
// Smallest admin output mainnet accepts: the tables reject 9 atoms and accept 11.
constexpr int64_t kAdminFee = 10;
// Two outputs of 2^62 sum to 2^63, one past the int64 maximum, and trip the overflow check; 2^62 -
// 1 plus 2^62 equals kMaxI64 exactly and passes the sum.
constexpr int64_t kTwo62 = int64_t{1} << 62;
// Adding any positive value to kMaxI64 overflows, which the coinbase and input overflow cases rely
// on.
constexpr int64_t kMaxI64 = std::numeric_limits<int64_t>::max();

// Formats hashes the way the error messages print them, so expected strings can embed TxIDs and
// block hashes.
std::string Hex(const Hash32& h) { return HexEncode(h); }

// The stop token is never requested, so mining runs until the header meets its bits; it must
// follow the last header change, because any later field change alters the hash.
void Mine(BlockHeader& header) { consensus::MineBlock(std::stop_token{}, header); }

// ---------------------------------------------------------------------------
// Header rules, against a fixed clock.

constexpr int64_t kNow = 1'800'000'000;  // the clock reading of the header tests

// Each case starts from a valid child at height 6 stamped kNow, applies one change, and expects ""
// or the exact first error; the multi-fault cases show the order as work, then height, then
// previous hash, then parent timestamp.
TEST(HeaderRules, EachRuleInItsOrder) {
  BlockHeader parent;
  // The parent sits at height 5, 600 seconds before kNow, so the base child at kNow is later than
  // its parent and inside the future limit.
  parent.Height = 5;
  parent.Timestamp = kNow - 600;
  parent.Bits = kEasyBits;
  parent.MerkleRoot = FilledHash(0x01);
  // Taken once; parent is not changed afterwards, so parentHash stays the correct link for every
  // case.
  const Hash32 parentHash = parent.Hash();
  // Any hash other than parentHash serves as a wrong link.
  const Hash32 stranger = FilledHash(0x09);

  struct Case {
    const char* name;
    std::function<void(BlockHeader&)> change;
    // False passes nullptr as the previous header.
    bool withParent;
    // want receives the final header because some messages embed its hash, which is known only
    // after mining.
    std::function<std::string(const BlockHeader&)> want;  // "" for a valid header
  };
  auto ok = [](const BlockHeader&) { return std::string(); };
  const Case cases[] = {
      {"timestamp exactly the future limit", [](BlockHeader& h) { h.Timestamp = kNow + 7200; }, true, ok},
      {"timestamp one second past the limit", [](BlockHeader& h) { h.Timestamp = kNow + 7201; }, true,
       [](const BlockHeader&) {
         // The bound is inclusive: kNow + 7200 passes and kNow + 7201 fails.
         return fmt::format("block timestamp {} is too far in the future (now: {})", kNow + 7201, kNow);
       }},
      {"timestamp one second after the parent's", [&](BlockHeader& h) { h.Timestamp = parent.Timestamp + 1; },
       true, ok},
      {"timestamp equal to the parent's", [&](BlockHeader& h) { h.Timestamp = parent.Timestamp; }, true,
       [&](const BlockHeader&) {
         // The child must be strictly later than its parent: equal fails while parent.Timestamp +
         // 1 passes.
         return fmt::format("block timestamp {0} is not greater than previous block timestamp {0}",
                            parent.Timestamp);
       }},
      {"genesis without a parent",
       [](BlockHeader& h) {
         // A genesis header is height 0 with an all-zero previous hash, checked with no parent at
         // all.
         h.Height = 0;
         h.PreviousHash = {};
       },
       false, ok},
      {"genesis with a non-zero previous hash",
       [&](BlockHeader& h) {
         // At height 0 the previous hash must be zero even though no parent is given.
         h.Height = 0;
         h.PreviousHash = parentHash;
       },
       false, [](const BlockHeader&) { return std::string("genesis block must have zero previous hash"); }},
      {"height 0 with a parent is still genesis: no link or time rules",
       [](BlockHeader& h) {
         // Given a parent, timestamp 1 is far before it and height 0 does not follow height 5, yet
         // the case passes: height 0 skips the link and time checks.
         h.Height = 0;
         h.PreviousHash = {};
         h.Timestamp = 1;
       },
       true, ok},
      {"missing parent", [](BlockHeader&) {}, false,
       [](const BlockHeader&) { return std::string("previous header required for non-genesis block"); }},
      {"wrong height", [](BlockHeader& h) { h.Height = 7; }, true,
       [](const BlockHeader&) { return std::string("invalid block height: expected 6, got 7"); }},
      {"wrong previous hash", [&](BlockHeader& h) { h.PreviousHash = stranger; }, true,
       [&](const BlockHeader&) {
         // The expected hash (the parent's) is printed first, then the one the header carries.
         return fmt::format("block previous hash mismatch: expected {}, got {}", Hex(parentHash), Hex(stranger));
       }},
      {"height is checked before the link",
       [&](BlockHeader& h) {
         // Height and link are both wrong; only the height error is reported.
         h.Height = 7;
         h.PreviousHash = stranger;
       },
       true, [](const BlockHeader&) { return std::string("invalid block height: expected 6, got 7"); }},
      {"link is checked before time",
       [&](BlockHeader& h) {
         // Wrong link plus a timestamp equal to the parent's; the link error wins.
         h.PreviousHash = stranger;
         h.Timestamp = parent.Timestamp;
       },
       true,
       [&](const BlockHeader&) {
         return fmt::format("block previous hash mismatch: expected {}, got {}", Hex(parentHash), Hex(stranger));
       }},
      {"work failure comes first",
       [&](BlockHeader& h) {
         // Every other field is wrong too, yet the work error is reported; the loop leaves this
         // header unmined.
         h.Bits = kImpossibleBits;
         h.Height = 9;
         h.PreviousHash = stranger;
         h.Timestamp = 0;
       },
       true,
       [](const BlockHeader& h) {
         // The bits appear as eight hex digits.
         return fmt::format("block hash {} does not meet difficulty target (bits: 03000001)", Hex(h.Hash()));
       }},
      {"work failure of a genesis header",
       [](BlockHeader& h) {
         // A genesis header is still checked for work.
         h.Bits = kImpossibleBits;
         h.Height = 0;
         h.PreviousHash = {};
       },
       false,
       [](const BlockHeader& h) {
         return fmt::format("block hash {} does not meet difficulty target (bits: 03000001)", Hex(h.Hash()));
       }},
  };

  for (const auto& c : cases) {
    BlockHeader h;
    // Height 6 with parentHash and kNow forms a valid child of parent before the case's change.
    h.Height = 6;
    h.PreviousHash = parentHash;
    h.Timestamp = kNow;
    h.Bits = kEasyBits;
    c.change(h);
    // Headers with kImpossibleBits are left as built, since no hash could meet their target.
    if (h.Bits == kEasyBits) Mine(h);
    // The clock is an argument, so the future limit is measured from kNow, not wall time.
    EXPECT_EQ(ValidateBlockHeaderAt(h, c.withParent ? &parent : nullptr, kNow).Message(), c.want(h))
        << c.name;
  }
}

// ---------------------------------------------------------------------------
// Block rules, on mainnet parameters (so the admin fee applies) unless a case
// says otherwise. The parent is at height 9; the owner's funded outputs hold
// 1000 atoms each.

class BlockRules : public ::testing::Test {
 protected:
  // The parallel script test spends 64 of these outputs, one per transaction.
  static constexpr int kFunded = 70;

  void SetUp() override {
    // The size check keeps the byte flip at index 22 in the table inside the script.
    admin_ = MainNetParams().AdminScript();
    ASSERT_EQ(admin_.size(), 25u);
    // Blocks built on this parent are at height 10, the height the reward messages print.
    prev_.Height = 9;
    prev_.Timestamp = 1'000'000;
    prev_.Bits = kEasyBits;
    for (int i = 1; i <= kFunded; ++i) {
      // Output i has txid FilledHash(i), index 0, 1000 atoms, the owner's script, height 1 and is
      // not a coinbase output; fill bytes start at 1.
      view_.Add({FilledHash(static_cast<uint8_t>(i)), 0, 1000, owner_.script, 1, false});
    }
  }

  // Valid only for i in 1..kFunded, the outpoints SetUp added.
  static OutPoint funded(int i) { return {FilledHash(static_cast<uint8_t>(i)), 0}; }
  // Fill 0xf0 is never added to the view; using i as the output index keeps each missing outpoint
  // distinct and is the index the error message prints.
  static OutPoint missing(int i) { return {FilledHash(0xf0), static_cast<uint32_t>(i)}; }

  // Read on each call because a test may move prev_.Height after SetUp.
  uint64_t height() const { return prev_.Height + 1; }

  // A coinbase paying miner atoms to the miner and, when adminValue is not 0, an
  // admin output of adminValue.
  Transaction coinbase(int64_t miner, int64_t adminValue = kAdminFee, uint64_t extraNonce = 0) const {
    // extraNonce lets two coinbases at the same height differ, as the second-coinbase case needs.
    Transaction tx = primitives::NewCoinbaseTx(height(), miner, miner_.script, extraNonce);
    // adminValue 0 leaves the admin output off entirely.
    if (adminValue != 0) tx.Outputs.push_back({adminValue, admin_});
    return tx;
  }

  // Replaces every output, so a case can write negative, overflowing or near-admin outputs.
  Transaction coinbaseWith(std::vector<TxOutput> outs) const {
    Transaction tx = primitives::NewCoinbaseTx(height(), 1, miner_.script, 0);
    tx.Outputs = std::move(outs);
    return tx;
  }

  // A signed spend of the owner's outputs paying value to the miner plus the admin fee.
  Transaction spend(const std::vector<OutPoint>& ins, int64_t value = 500) const {
    // With inputs of 1000 atoms each, the default 500 plus the 10-atom fee leaves a fee, e.g. 1000
    // - 510 = 490 for one input.
    Transaction tx = NewTx(ins, {{value, miner_.script}, {kAdminFee, admin_}});
    for (size_t i = 0; i < ins.size(); ++i) SignInput(tx, i, owner_);
    return tx;
  }

  // A block on top of prev_ holding txs, with its merkle root set and mined.
  Block block(const std::vector<Transaction>& txs) const {
    // The timestamp is the smallest one above the parent's; a test that edits the header after
    // SealBlock must mine it again.
    Block b;
    b.Header.Height = height();
    b.Header.PreviousHash = prev_.Hash();
    b.Header.Timestamp = prev_.Timestamp + 1;
    b.Header.Bits = kEasyBits;
    for (const auto& tx : txs) b.Txs.push_back(Ref(tx));
    support::SealBlock(b);
    return b;
  }

  std::string validate(const Block& b, const ChainParams& params = MainNetParams()) const {
    // An empty message means the block passed.
    return ValidateBlock(b, &prev_, view_, params).Message();
  }

  static std::string invalidTx(const Transaction& tx, const std::string& inner) {
    // Matches how ValidateBlock wraps a failing ordinary transaction around the ValidateTx
    // message.
    return fmt::format("invalid transaction {}: {}", Hex(tx.TxID()), inner);
  }

  // Distinct seeds give the miner and owner different scripts; the funded outputs are locked to
  // the owner, who signs every spend.
  TestKey miner_ = TestKey::FromSeed(0x11);
  TestKey owner_ = TestKey::FromSeed(0x22);
  Bytes admin_;
  BlockHeader prev_;
  MapView view_;
};

TEST_F(BlockRules, Table) {
  const std::string adminAddress(kMainNetAdminAddress);
  const std::string coinbaseNoAdmin =
      "coinbase missing required admin fee output of 10 atoms to " + adminAddress;
  Bytes nearAdmin = admin_;
  nearAdmin[22] ^= 0x01;  // last byte of the hash

  // Transactions some cases refer to in their expected message.
  const Transaction first = spend({funded(1)});
  // Also spends funded(1), so placed after first it double-spends across transactions.
  const Transaction again = spend({funded(2), funded(1)});
  // Lists funded(3) twice inside one transaction.
  const Transaction twice = spend({funded(3), funded(3)});
  // Spends output 0 of first, which exists only inside the same block, never in view_.
  const Transaction chained = spend({{first.TxID(), 0}}, 100);
  // Pays 900 with no admin output: accepted on testnet, rejected on mainnet.
  Transaction noAdminFee = NewTx({funded(4)}, {{900, miner_.script}});
  SignInput(noAdminFee, 0, owner_);

  struct Case {
    const char* name;
    std::function<Block()> build;
    std::string want;
    const ChainParams* params = &MainNetParams();
  };
  // The coinbase cap is the subsidy alone: with first leaving 490 atoms of fee, one atom over
  // kSubsidy still fails. In the wrap case kMaxI64 + 10 overflows and is reported as overflow
  // rather than as exceeding the reward. An in-block chain is reported as a missing UTXO, not a
  // double spend.
  const Case cases[] = {
      {"only a coinbase of the subsidy", [&] { return block({coinbase(kSubsidy - kAdminFee)}); }, ""},
      {"coinbase of the subsidy beside a fee-leaving spend",
       [&] { return block({coinbase(kSubsidy - kAdminFee), first}); }, ""},
      {"coinbase one atom over the subsidy although fees are left",
       [&] { return block({coinbase(kSubsidy - kAdminFee + 1), first}); },
       "coinbase output 5000000001 exceeds maximum reward 5000000000 at height 10"},
      {"admin output above the fee", [&] { return block({coinbase(kSubsidy - 11, 11)}); }, ""},
      {"admin output one atom short", [&] { return block({coinbase(kSubsidy - 9, 9)}); }, coinbaseNoAdmin},
      {"admin value to a script one byte off",
       [&] { return block({coinbaseWith({{kSubsidy - kAdminFee, miner_.script}, {kAdminFee, nearAdmin}})}); },
       coinbaseNoAdmin},
      {"no admin output", [&] { return block({coinbase(kSubsidy, 0)}); }, coinbaseNoAdmin},
      {"testnet: no admin output in coinbase or transaction",
       [&] { return block({coinbase(kSubsidy, 0), noAdminFee}); }, "", &TestNetParams()},
      {"mainnet: ordinary transaction without the admin output",
       [&] { return block({coinbase(kSubsidy - kAdminFee), noAdminFee}); },
       invalidTx(noAdminFee, "transaction missing required admin fee output of 10 atoms to " + adminAddress)},
      {"zero-value coinbase output", [&] { return block({coinbase(0)}); },
       "coinbase output 0 has non-positive value 0"},
      {"negative coinbase output",
       [&] {
         // Valid miner and admin outputs followed by a third of -1, so index 2 is reported.
         return block({coinbaseWith({{kSubsidy - kAdminFee, miner_.script}, {kAdminFee, admin_}, {-1, {}}})});
       },
       "coinbase output 2 has non-positive value -1"},
      {"coinbase outputs whose sum wraps below the subsidy",
       [&] { return block({coinbaseWith({{kMaxI64, miner_.script}, {kAdminFee, admin_}})}); },
       "coinbase output value overflow"},
      {"no transactions", [&] { return block({}); }, "block has no transactions"},
      {"first transaction not a coinbase", [&] { return block({first}); }, "first transaction is not a coinbase"},
      {"second coinbase",
       [&] { return block({coinbase(kSubsidy - kAdminFee), coinbase(kSubsidy - kAdminFee, kAdminFee, 1)}); },
       "transaction 1 is a coinbase but is not the first transaction"},
      {"same outpoint twice in one transaction",
       [&] { return block({coinbase(kSubsidy - kAdminFee), twice}); },
       fmt::format("transaction {} double-spends output within block", Hex(twice.TxID()))},
      {"outpoint spent by two transactions",
       [&] { return block({coinbase(kSubsidy - kAdminFee), first, again}); },
       fmt::format("transaction {} double-spends output within block", Hex(again.TxID()))},
      {"spend of an output created earlier in the block",
       [&] { return block({coinbase(kSubsidy - kAdminFee), first, chained}); },
       invalidTx(chained, fmt::format("input 0 references non-existent UTXO {}:0", Hex(first.TxID())))},
      {"header failure is wrapped",
       [&] {
         Block b = block({coinbase(kSubsidy - kAdminFee)});
         // Only the timestamp rule fails; re-mining keeps the work check passing, and the error
         // comes back prefixed by "invalid block header: ".
         b.Header.Timestamp = prev_.Timestamp;
         Mine(b.Header);
         return b;
       },
       "invalid block header: block timestamp 1000000 is not greater than previous block timestamp 1000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate(c.build(), *c.params), c.want) << c.name;
  }
}

TEST_F(BlockRules, MerkleRootMustCommitToTheTransactions) {
  // SealBlock sets the correct root, which is saved before the first byte's top bit is flipped.
  Block b = block({coinbase(kSubsidy - kAdminFee), spend({funded(1)})});
  const Hash32 computed = b.Header.MerkleRoot;
  b.Header.MerkleRoot[0] ^= 0x80;
  // Re-mined so the work check passes and the merkle check is the one reached.
  Mine(b.Header);
  EXPECT_EQ(validate(b), fmt::format("merkle root mismatch: header has {}, computed {}",
                                     Hex(b.Header.MerkleRoot), Hex(computed)));
}

TEST_F(BlockRules, CoinbaseAtGenesisHeightNeedsNoAdminOutput) {
  // Height 0 with no parent and a coinbase of the whole subsidy with no admin output passes on
  // mainnet.
  Block b;
  b.Txs = {Ref(primitives::NewCoinbaseTx(0, kSubsidy, miner_.script, 0))};
  b.Header.Bits = kEasyBits;
  b.Header.Timestamp = 1;
  support::SealBlock(b);
  EXPECT_EQ(ValidateBlock(b, nullptr, view_, MainNetParams()).Message(), "");
}

TEST_F(BlockRules, SubsidyHalvesAtTheInterval) {
  // The block lands at height 210,000, the first with the halved reward of 2,500,000,000.
  prev_.Height = 209'999;
  EXPECT_EQ(validate(block({coinbase(kSubsidy / 2 - kAdminFee)})), "");
  EXPECT_EQ(validate(block({coinbase(kSubsidy / 2 - kAdminFee + 1)})),
            "coinbase output 2500000001 exceeds maximum reward 2500000000 at height 210000");
}

// The reward halves once per elapsed HalvingInterval: 32 intervals give 5,000,000,000 >> 32 = 1,
// 33 give 0. With an interval of 1, height 62 already gives 0 since 5,000,000,000 is below 2^33;
// heights 63, 64 and 1000 must also give 0.
TEST(CalcBlockSubsidy, HalvingsAndTheirEnd) {
  ChainParams everyBlock = MainNetParams();
  everyBlock.HalvingInterval = 1;
  struct Case {
    uint64_t height;
    const ChainParams* params;
    int64_t want;
  };
  const Case cases[] = {
      {0, &MainNetParams(), kSubsidy},
      {209'999, &MainNetParams(), kSubsidy},
      {210'000, &MainNetParams(), 2'500'000'000},
      {420'000, &MainNetParams(), 1'250'000'000},
      {210'000 * 32ULL, &MainNetParams(), 1},
      {210'000 * 33ULL, &MainNetParams(), 0},
      {std::numeric_limits<uint64_t>::max(), &MainNetParams(), 0},
      {62, &everyBlock, kSubsidy >> 62},
      {63, &everyBlock, 0},
      {64, &everyBlock, 0},  // a shift by 64 or more must not happen
      {1000, &everyBlock, 0},
  };
  for (const auto& c : cases) {
    // The message names both the height and the interval of a failing case.
    EXPECT_EQ(CalcBlockSubsidy(c.height, *c.params), c.want) << c.height << " " << c.params->HalvingInterval;
  }
}

// ---------------------------------------------------------------------------
// Parallel script verification must report what a check in block order finds
// first. Transaction i of the block (from 1) spends funded output i.

TEST_F(BlockRules, ParallelScriptChecksKeepTheSequentialError) {
  // Within kFunded, so every transaction index has a funded output.
  constexpr int kTxs = 64;
  struct Case {
    const char* name;
    std::set<int> badSignature;
    std::set<int> missingInput;
    int reported;
  };
  // Whichever failure a parallel check hits first, the lowest transaction index is reported,
  // whether its fault is a bad signature or a missing input.
  const Case cases[] = {
      {"two bad signatures", {10, 50}, {}, 10},
      {"bad signatures at both ends", {1, kTxs}, {}, 1},
      {"adjacent bad signatures", {40, 41}, {}, 40},
      {"rule failure before a bad signature", {40}, {3}, 3},
      {"bad signature before a rule failure", {3}, {40}, 3},
      {"all well", {}, {}, 0},
  };
  for (const auto& c : cases) {
    std::vector<Transaction> txs = {coinbase(kSubsidy - kAdminFee)};
    for (int i = 1; i <= kTxs; ++i) {
      // A missing input replaces funded(i) by missing(i), so its message prints i as the output
      // index.
      Transaction tx = spend({c.missingInput.count(i) ? missing(i) : funded(i)});
      // Overwrites the signature made by spend with one that fails verification.
      if (c.badSignature.count(i)) tx.Inputs[0].ScriptSig = WrongSignature(owner_);
      txs.push_back(tx);
    }
    std::string want;
    // reported 0 marks a case with no failure.
    if (c.reported != 0) {
      // The coinbase sits at index 0, so transaction i is txs[i].
      const Transaction& tx = txs[c.reported];
      want = c.badSignature.count(c.reported)
                 ? invalidTx(tx, "input 0 script failure: invalid signature")
                 : invalidTx(tx, fmt::format("input 0 references non-existent UTXO {}:{}",
                                             Hex(FilledHash(0xf0)), c.reported));
    }
    EXPECT_EQ(validate(block(txs)), want) << c.name;
  }
}

// The block's own rules (merkle root, then coinbase) are reported before any
// failure of its ordinary transactions, even though those are checked first.
TEST_F(BlockRules, BlockRulesPrecedeTransactionFailures) {
  Transaction badSig = spend({funded(1)});
  badSig.Inputs[0].ScriptSig = WrongSignature(owner_);
  const Transaction missingInput = spend({missing(1)});
  const std::string overSubsidy = "coinbase output 5000000001 exceeds maximum reward 5000000000 at height 10";
  struct Case {
    const char* name;
    int64_t minerValue;
    bool breakMerkle;
    const Transaction* tx;
    std::string want;  // when the merkle root is intact
  };
  // The merkle cases carry faults that would otherwise be reported (an over-subsidy coinbase plus
  // a bad signature, or a missing input), yet only the merkle error appears; the coinbase error in
  // turn beats either transaction failure.
  const Case cases[] = {
      {"merkle root over coinbase and bad signature", kSubsidy, true, &badSig, ""},
      {"merkle root over a missing input", kSubsidy - kAdminFee, true, &missingInput, ""},
      {"coinbase over a bad signature", kSubsidy - kAdminFee + 1, false, &badSig, overSubsidy},
      {"coinbase over a missing input", kSubsidy - kAdminFee + 1, false, &missingInput, overSubsidy},
  };
  for (const auto& c : cases) {
    Block b = block({coinbase(c.minerValue), *c.tx});
    std::string want = c.want;
    if (c.breakMerkle) {
      const Hash32 computed = b.Header.MerkleRoot;
      // Flips the last root byte; re-mining below keeps work valid.
      b.Header.MerkleRoot[31] ^= 0x01;
      Mine(b.Header);
      want = fmt::format("merkle root mismatch: header has {}, computed {}", Hex(b.Header.MerkleRoot),
                         Hex(computed));
    }
    EXPECT_EQ(validate(b), want) << c.name;
  }
}

TEST_F(BlockRules, ScriptFailureOfAnInputPrecedesALaterMissingInput) {
  // Input 0 has a failing signature and input 1 is missing; the script failure of input 0 is
  // reported first.
  Transaction tx = spend({funded(1), missing(0)});
  tx.Inputs[0].ScriptSig = WrongSignature(owner_);
  const std::string inner = "input 0 script failure: invalid signature";
  EXPECT_EQ(ValidateTx(tx, view_, height(), MainNetParams()).Message(), inner);
  // A valid spend ahead of tx shows the inner message is wrapped with tx's own TxID.
  EXPECT_EQ(validate(block({coinbase(kSubsidy - kAdminFee), spend({funded(2)}), tx})),
            fmt::format("invalid transaction {}: {}", Hex(tx.TxID()), inner));
}

// ---------------------------------------------------------------------------
// Transaction rules on mainnet at height 500 unless a case gives another.

TEST(TxRules, Table) {
  const TestKey owner = TestKey::FromSeed(0x22);
  const TestKey other = TestKey::FromSeed(0x33);
  // Admin outputs pay to this script.
  const Bytes admin = MainNetParams().AdminScript();
  const std::string noAdmin = "transaction missing required admin fee output of 10 atoms to " +
                              std::string(kMainNetAdminAddress);

  MapView view;
  // absent, index 3 of FilledHash(7), is never added.
  const OutPoint plain1{FilledHash(1), 0}, plain2{FilledHash(2), 0}, young{FilledHash(3), 0},
      huge{FilledHash(4), 0}, one{FilledHash(5), 0}, absent{FilledHash(7), 3};
  view.Add({plain1.TxID, 0, 1000, owner.script, 1, false});
  view.Add({plain2.TxID, 0, 2000, owner.script, 2, false});
  // young is a coinbase output from height 100, 5000 atoms.
  view.Add({young.TxID, 0, 5000, owner.script, 100, true});
  // huge plus one overflows the input sum.
  view.Add({huge.TxID, 0, kMaxI64, owner.script, 3, false});
  view.Add({one.TxID, 0, 1, owner.script, 3, false});

  // A transaction spending ins into outs, every input signed by signer.
  auto signedTx = [&](std::vector<OutPoint> ins, std::vector<TxOutput> outs, const TestKey& signer) {
    Transaction tx = NewTx(ins, std::move(outs));
    for (size_t i = 0; i < ins.size(); ++i) SignInput(tx, i, signer);
    return tx;
  };
  auto tx = [&](std::vector<OutPoint> ins, std::vector<TxOutput> outs) { return signedTx(ins, outs, owner); };
  const Bytes pay = other.script;
  // Inputs total 3000 against 2010 of outputs, so only the replaced second signature fails,
  // reported as input 1.
  Transaction badSecond = tx({plain1, plain2}, {{2000, pay}, {10, admin}});
  badSecond.Inputs[1].ScriptSig = WrongSignature(owner);

  struct Case {
    const char* name;
    Transaction tx;
    std::string want;
    uint64_t height = 500;
  };
  // Coinbase maturity: spending young needs current height 200, 100 past its creation; 199 and 50
  // fail. The largest-total case sums outputs to exactly kMaxI64 without overflow and then fails
  // on inputs. The admin check runs before inputs are looked up, so absent is not reported.
  const Case cases[] = {
      {"spend leaving a fee", tx({plain1}, {{900, pay}, {10, admin}}), ""},
      {"inputs equal to outputs", tx({plain1, plain2}, {{2990, pay}, {10, admin}}), ""},
      {"admin output alone", tx({plain1}, {{10, admin}}), ""},
      {"no inputs", tx({}, {{10, admin}}), "transaction has no inputs"},
      {"no outputs", tx({plain1}, {}), "transaction has no outputs"},
      {"zero-value output", tx({plain1}, {{0, pay}, {10, admin}}), "output 0 has non-positive value 0"},
      {"negative output", tx({plain1}, {{10, admin}, {-3, pay}}), "output 1 has non-positive value -3"},
      {"largest total passes the value rule", tx({plain1}, {{kTwo62 - 1, pay}, {kTwo62, admin}}),
       "input value 1000 less than output value 9223372036854775807"},
      {"two outputs of 2^62", tx({plain1}, {{kTwo62, pay}, {kTwo62, admin}}), "output value overflow"},
      {"admin output missing", tx({plain1}, {{990, pay}}), noAdmin},
      {"admin output one atom short", tx({plain1}, {{990, pay}, {9, admin}}), noAdmin},
      {"admin fee is checked before inputs", tx({absent}, {{990, pay}}), noAdmin},
      {"missing output", tx({plain1, absent}, {{990, pay}, {10, admin}}),
       fmt::format("input 1 references non-existent UTXO {}:3", Hex(absent.TxID))},
      {"coinbase output at maturity", tx({young}, {{4990, pay}, {10, admin}}), "", 200},
      {"coinbase output one block early", tx({young}, {{4990, pay}, {10, admin}}),
       "input 0 spends immature coinbase output (height 100, current 199)", 199},
      {"coinbase output from a later height", tx({young}, {{4990, pay}, {10, admin}}),
       "input 0 spends immature coinbase output (height 100, current 50)", 50},
      {"input values overflow", tx({huge, one}, {{10, pay}, {10, admin}}), "input value overflow"},
      {"bad signature on the second input", badSecond, "input 1 script failure: invalid signature"},
      {"signed by a key the output does not name", signedTx({plain1}, {{10, admin}}, other),
       "input 0 script failure: pubkey hash mismatch"},
      {"inputs short of outputs", tx({plain1}, {{991, pay}, {10, admin}}),
       "input value 1000 less than output value 1001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidateTx(c.tx, view, c.height, MainNetParams()).Message(), c.want) << c.name;
  }
}

TEST(TxRules, TestnetChargesNoAdminFee) {
  // Inputs equal outputs, all 1000 back to the owner with no admin output: accepted on testnet,
  // rejected on mainnet.
  const TestKey owner = TestKey::FromSeed(0x22);
  MapView view;
  view.Add({FilledHash(1), 0, 1000, owner.script, 1, false});
  Transaction tx = NewTx({{FilledHash(1), 0}}, {{1000, owner.script}});
  SignInput(tx, 0, owner);
  EXPECT_EQ(ValidateTx(tx, view, 5, TestNetParams()).Message(), "");
  EXPECT_EQ(ValidateTx(tx, view, 5, MainNetParams()).Message(),
            "transaction missing required admin fee output of 10 atoms to " + std::string(kMainNetAdminAddress));
}

}  // namespace
}  // namespace crvn::chain

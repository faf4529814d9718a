/*
 * Checks blocks and transactions against the consensus rules and returns the first broken rule as
 * an error, wrapped with its context. A lone transaction goes through txRules with a sink that
 * runs each input script at once. ValidateBlock hands txRules a sink that queues the scripts in a
 * ScriptCheckQueue, and runs the block-wide rules while that queue works. The header and
 * transaction-position checks must come first, because every later step reads Txs[0] and starts
 * ordinary transactions at index 1. Spends inside a block are tracked only in a local set; the
 * UTXO view is only read.
 */
#include "chain/validation.h"

#include <fmt/format.h>

#include <functional>
#include <unordered_set>

#include "chain/script.h"
#include "chain/script_checks.h"
#include "consensus/difficulty.h"
#include "primitives/merkle.h"
#include "util/hex.h"

namespace crvn::chain {

using primitives::Block;
using primitives::BlockHeader;
using primitives::Transaction;
using util::Error;
using util::HexEncode;

namespace {

// Subsidy shifts stop here because shifting a 64-bit value by 64 or more is undefined in C++, so
// CalcBlockSubsidy returns 0 instead.
constexpr uint64_t kMaxHalvings = 64;

// The admin-fee rule of a network, resolved once per validation.
struct AdminRule {
  Bytes script;  // empty: no admin fee on this network
  // The least value, in atoms, that the admin output must carry.
  int64_t fee;
  // Refers to the params' AdminAddress instead of holding its own string, so an AdminRule must not
  // outlive the ChainParams it was built from; it appears only in error text.
  const std::string& address;

  explicit AdminRule(const ChainParams& p)
      : script(p.AdminScript()), fee(p.AdminFeeAtoms), address(p.AdminAddress) {}
  // A network without an admin script accepts any output list; otherwise some output must pay at
  // least fee to exactly that script.
  bool paidBy(std::span<const primitives::TxOutput> outs) const {
    return script.empty() || hasOutputToScript(outs, script, fee);
  }
};

// Handles one input's script check: run now, or defer for the block's parallel pass.
using ScriptSink = std::function<Error(size_t inputIdx, Bytes&& scriptPubKey)>;

// Adds with two's-complement wrap-around, as a signed 64-bit running total does.
int64_t wrappingAdd(int64_t a, int64_t b) {
  // Going through uint64_t makes the wrap well defined. With two non-negative operands, a true sum
  // of 2^63 or more comes back negative, e.g. INT64_MAX + 1 gives INT64_MIN, which the callers' "<
  // 0" checks catch.
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Sums the outputs into totalOut, rejecting a zero or negative value before it is added. The
// running total therefore only grows, and the first wrap shows as a negative total. totalOut is
// reset first and holds a partial sum on failure.
Error checkOutputs(const Transaction& tx, int64_t& totalOut) {
  totalOut = 0;
  for (size_t i = 0; i < tx.Outputs.size(); ++i) {
    const int64_t value = tx.Outputs[i].Value;
    if (value <= 0) return Error::New(fmt::format("output {} has non-positive value {}", i, value));
    totalOut = wrappingAdd(totalOut, value);
    if (totalOut < 0) return Error::New("output value overflow");
  }
  return {};
}

// For each input it looks up the previous output, checks coinbase maturity, adds the value to
// totalIn and hands the output script to the sink, stopping at the first error. A sink error is
// returned unwrapped. The script is moved out of the local UTXO copy.
Error checkInputs(const Transaction& tx, const UTXOView& utxo, uint64_t height,
                  const ScriptSink& scripts, int64_t& totalIn) {
  totalIn = 0;
  for (size_t i = 0; i < tx.Inputs.size(); ++i) {
    const auto& op = tx.Inputs[i].PreviousOutput;
    std::optional<UTXO> prev = utxo.Get(op);
    if (!prev) {
      return Error::New(fmt::format("input {} references non-existent UTXO {}:{}", i,
                                    HexEncode(op.TxID), op.Index));
    }
    // An output from a later height than the spender is never mature.
    if (prev->IsCoinbase && (height < prev->Height || height - prev->Height < kCoinbaseMaturity)) {
      return Error::New(fmt::format("input {} spends immature coinbase output (height {}, current {})",
                                    i, prev->Height, height));
    }
    totalIn = wrappingAdd(totalIn, prev->Value);
    if (totalIn < 0) return Error::New("input value overflow");
    if (Error err = scripts(i, std::move(prev->Script))) return err;
  }
  return {};
}

// Checks run in this order: inputs and outputs present, output values, admin fee, inputs with
// their scripts, then the balance. Any leftover fee (totalIn minus totalOut, zero included) is
// allowed; only a deficit fails.
Error txRules(const Transaction& tx, const UTXOView& utxo, uint64_t height, const AdminRule& admin,
              const ScriptSink& scripts) {
  if (tx.Inputs.empty()) return Error::New("transaction has no inputs");
  if (tx.Outputs.empty()) return Error::New("transaction has no outputs");
  int64_t totalOut;
  if (Error err = checkOutputs(tx, totalOut)) return err;
  if (!admin.paidBy(tx.Outputs)) {
    return Error::New(fmt::format("transaction missing required admin fee output of {} atoms to {}",
                                  admin.fee, admin.address));
  }
  int64_t totalIn;
  if (Error err = checkInputs(tx, utxo, height, scripts, totalIn)) return err;
  if (totalIn < totalOut) {
    return Error::New(fmt::format("input value {} less than output value {}", totalIn, totalOut));
  }
  return {};
}

Error inputScriptFailure(size_t inputIdx, const Error& err) {
  return util::Wrap(err, fmt::format("input {} script failure", inputIdx));
}

Error invalidTx(const Hash32& txid, const Error& err) {
  return util::Wrap(err, fmt::format("invalid transaction {}", HexEncode(txid)));
}

// Ensures Txs[0] exists and is the only coinbase, which checkCoinbase and spendRules (starting at
// index 1) rely on.
Error checkTxPositions(const Block& block) {
  if (block.Txs.empty()) return Error::New("block has no transactions");
  if (!block.Txs[0]->IsCoinbase()) return Error::New("first transaction is not a coinbase");
  for (size_t i = 1; i < block.Txs.size(); ++i) {
    if (block.Txs[i]->IsCoinbase()) {
      return Error::New(fmt::format("transaction {} is a coinbase but is not the first transaction", i));
    }
  }
  return {};
}

// The coinbase may claim the subsidy and nothing more; each of its outputs must
// be positive and their sum must stay in range, or a wrapped sum could pass.
Error checkCoinbase(const Transaction& coinbase, uint64_t height, const ChainParams& params,
                    const AdminRule& admin) {
  int64_t total = 0;
  for (size_t i = 0; i < coinbase.Outputs.size(); ++i) {
    const int64_t value = coinbase.Outputs[i].Value;
    if (value <= 0) {
      return Error::New(fmt::format("coinbase output {} has non-positive value {}", i, value));
    }
    // __builtin_add_overflow (GCC/Clang) stores the wrapped sum and returns true when the exact
    // sum does not fit int64_t.
    if (__builtin_add_overflow(total, value, &total)) return Error::New("coinbase output value overflow");
  }
  const int64_t maxReward = CalcBlockSubsidy(height, params);
  if (total > maxReward) {
    return Error::New(fmt::format("coinbase output {} exceeds maximum reward {} at height {}", total,
                                  maxReward, height));
  }
  // The block at height 0 is exempt from the admin output.
  if (height != 0 && !admin.paidBy(coinbase.Outputs)) {
    return Error::New(fmt::format("coinbase missing required admin fee output of {} atoms to {}",
                                  admin.fee, admin.address));
  }
  return {};
}

// Runs every non-script rule of the block's ordinary transactions in block order,
// queueing their script checks. Stops at the first failure, which it returns
// already wrapped for the block; checks queued so far all precede it.
Error spendRules(const Block& block, const UTXOView& utxo, const AdminRule& admin,
                 ScriptCheckQueue& checks, std::vector<size_t>& checkTx) {
  // Holds every outpoint already spent in this block, so a second use is caught whether it comes
  // from another transaction or the same one.
  std::unordered_set<primitives::OutPoint> spent;
  for (size_t j = 1; j < block.Txs.size(); ++j) {
    const Transaction& tx = *block.Txs[j];
    for (const auto& in : tx.Inputs) {
      // All of a transaction's inputs enter the set before its other rules run, so a double spend
      // is reported ahead of, for example, a missing UTXO in that same transaction.
      if (!spent.insert(in.PreviousOutput).second) {
        return Error::New(fmt::format("transaction {} double-spends output within block",
                                      HexEncode(tx.TxID())));
      }
    }
    // This sink never fails. It records the transaction's block position j beside each queued
    // check, so checkTx[k] names the transaction of check k.
    ScriptSink defer = [&](size_t inputIdx, Bytes&& script) {
      checks.Add({&tx, inputIdx, std::move(script)});
      checkTx.push_back(j);
      return Error();
    };
    // txRules errors get the txid as context, like the double-spend error above.
    if (Error err = txRules(tx, utxo, block.Header.Height, admin, defer)) return invalidTx(tx.TxID(), err);
  }
  return {};
}

// The ids are copied into a vector for MerkleRootFromIDs, and the whole 32-byte root must match.
Error checkMerkleRoot(const BlockHeader& header, std::span<const Hash32> txids) {
  const Hash32 root = primitives::MerkleRootFromIDs({txids.begin(), txids.end()});
  if (root == header.MerkleRoot) return {};
  return Error::New(fmt::format("merkle root mismatch: header has {}, computed {}",
                                HexEncode(header.MerkleRoot), HexEncode(root)));
}

}  // namespace

int64_t CalcBlockSubsidy(uint64_t height, const ChainParams& params) {
  // A HalvingInterval of 0 means the reward never halves. Example: InitialReward 5000, interval
  // 100, height 250 gives 2 halvings and 5000 >> 2 = 1250.
  const uint64_t halvings = params.HalvingInterval == 0 ? 0 : height / params.HalvingInterval;
  if (halvings >= kMaxHalvings) return 0;
  return params.InitialReward >> halvings;
}

bool hasOutputToScript(std::span<const primitives::TxOutput> outs, ByteSpan script,
                       int64_t minValue) {
  for (const auto& out : outs) {
    // The four-iterator std::equal also compares lengths, so an output whose script merely begins
    // with script does not match.
    if (out.Value >= minValue && std::equal(out.ScriptPubKey.begin(), out.ScriptPubKey.end(),
                                            script.begin(), script.end())) {
      return true;
    }
  }
  return false;
}

Error ValidateBlockHeaderAt(const BlockHeader& header, const BlockHeader* prev, int64_t now) {
  const Hash32 hash = header.Hash();
  // The proof-of-work test runs first, even for a genesis header.
  if (!consensus::HashMeetsDifficulty(hash, header.Bits)) {
    return Error::New(fmt::format("block hash {} does not meet difficulty target (bits: {:08x})",
                                  HexEncode(hash), header.Bits));
  }
  // A height-0 header counts as genesis whatever prev holds, and skips the parent, height and time
  // checks.
  if (header.Height == 0) {
    if (header.PreviousHash != Hash32{}) return Error::New("genesis block must have zero previous hash");
    return {};
  }
  if (prev == nullptr) return Error::New("previous header required for non-genesis block");
  if (header.Height != prev->Height + 1) {
    return Error::New(fmt::format("invalid block height: expected {}, got {}", prev->Height + 1,
                                  header.Height));
  }
  const Hash32 prevHash = prev->Hash();
  if (header.PreviousHash != prevHash) {
    return Error::New(fmt::format("block previous hash mismatch: expected {}, got {}",
                                  HexEncode(prevHash), HexEncode(header.PreviousHash)));
  }
  // The future bound is inclusive: a timestamp of exactly now + 7200 passes. A timestamp equal to
  // the parent's fails.
  if (header.Timestamp > now + kMaxFutureBlockSeconds) {
    return Error::New(fmt::format("block timestamp {} is too far in the future (now: {})",
                                  header.Timestamp, now));
  }
  if (header.Timestamp <= prev->Timestamp) {
    return Error::New(fmt::format("block timestamp {} is not greater than previous block timestamp {}",
                                  header.Timestamp, prev->Timestamp));
  }
  return {};
}

Error ValidateBlockHeader(const BlockHeader& header, const BlockHeader* prev) {
  // On POSIX systems std::time gives seconds since the Unix epoch, the unit ValidateBlockHeaderAt
  // expects for now.
  return ValidateBlockHeaderAt(header, prev, static_cast<int64_t>(std::time(nullptr)));
}

Error ValidateTx(const Transaction& tx, const UTXOView& utxo, uint64_t height,
                 const ChainParams& params) {
  const AdminRule admin(params);
  // Runs each script immediately with the input's ScriptSig, so a failing script stops the loop
  // before later inputs are even looked up.
  ScriptSink runNow = [&](size_t inputIdx, Bytes&& script) {
    return inputScriptFailure(inputIdx, ExecuteScript(tx.Inputs[inputIdx].ScriptSig, script, tx, inputIdx));
  };
  return txRules(tx, utxo, height, admin, runNow);
}

Error ValidateBlockStructure(const Block& block, const BlockHeader* prev, const ChainParams& params) {
  // Uses the same checks, order and wording as ValidateBlock for these rules, so both report the
  // same error for a block that breaks them.
  if (Error err = ValidateBlockHeader(block.Header, prev)) return util::Wrap(err, "invalid block header");
  if (Error err = checkTxPositions(block)) return err;
  if (Error err = checkMerkleRoot(block.Header, BlockTxIDs(block))) return err;
  return checkCoinbase(*block.Txs[0], block.Header.Height, params, AdminRule(params));
}

Error ValidateBlock(const Block& block, const BlockHeader* prev, const UTXOView& utxo,
                    const ChainParams& params, const WhileScriptsRunFn& whileScriptsRun) {
  if (Error err = ValidateBlockHeader(block.Header, prev)) return util::Wrap(err, "invalid block header");
  if (Error err = checkTxPositions(block)) return err;

  // The spending rules run first so that other cores verify signatures while this
  // thread hashes the transactions; the errors still come out in rule order.
  const AdminRule admin(params);
  // Counts the ordinary transactions' inputs, the most checks spendRules can queue, so the queue
  // and checkTx are sized once.
  size_t inputs = 0;
  for (size_t j = 1; j < block.Txs.size(); ++j) inputs += block.Txs[j]->Inputs.size();
  std::vector<size_t> checkTx;  // block position of each queued check's transaction
  checkTx.reserve(inputs);
  ScriptCheckQueue checks(inputs);
  // A rule failure is kept rather than returned, so the queued checks still finish and can be
  // reported ahead of it.
  Error ruleFailure = spendRules(block, utxo, admin, checks, checkTx);

  const std::vector<Hash32> txids = BlockTxIDs(block);
  // A merkle root or coinbase failure is returned ahead of both a rule failure and any script
  // failure.
  if (Error err = checkMerkleRoot(block.Header, txids)) return err;
  if (Error err = checkCoinbase(*block.Txs[0], block.Header.Height, params, admin)) return err;
  // The callback runs only when every non-script rule has passed, while queued scripts may still
  // be running.
  if (!ruleFailure && whileScriptsRun) whileScriptsRun(txids);
  // A script failure precedes the rule failure: its checks were all queued first.
  if (auto failed = checks.Finish()) {
    // failed->Check is the queue index of the failing check; checkTx maps it to the transaction's
    // block position, and txids maps that position to its id.
    const size_t j = checkTx[failed->Check];
    return invalidTx(txids[j], inputScriptFailure(failed->InputIdx, failed->Error));
  }
  return ruleFailure;
}

}  // namespace crvn::chain

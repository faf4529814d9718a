#pragma once
// The consensus rules a block and its transactions must meet before the chain
// accepts the block. The rules read only their arguments and change nothing.

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>

#include "chain/params.h"
#include "chain/utxo.h"
#include "primitives/block.h"
#include "util/error.h"

namespace crvn::chain {

// A header's timestamp may be at most this far ahead of the local clock.
inline constexpr int64_t kMaxFutureBlockSeconds = 7200;
// A coinbase output created at height c may be spent from height c + 100 on.
inline constexpr uint64_t kCoinbaseMaturity = 100;

// The block subsidy in atoms: InitialReward halved every HalvingInterval blocks,
// 0 from the 64th halving on.
int64_t CalcBlockSubsidy(uint64_t height, const ChainParams& params);

// True when some output pays at least minValue to exactly script.
bool hasOutputToScript(std::span<const primitives::TxOutput> outs, ByteSpan script,
                       int64_t minValue);

// The header rules (work, genesis form, height, parent link, time) with the local
// clock; prev is null for a genesis header. Returns the first broken rule.
util::Error ValidateBlockHeader(const primitives::BlockHeader& header,
                                const primitives::BlockHeader* prev);

// The same with the clock reading given (Unix seconds).
util::Error ValidateBlockHeaderAt(const primitives::BlockHeader& header,
                                  const primitives::BlockHeader* prev, int64_t now);

// The rules of a block that need no unspent outputs, in the order ValidateBlock
// checks them: the header against its parent, the places of the transactions, the
// merkle root and the coinbase. Returns the first broken rule, worded as
// ValidateBlock words it.
util::Error ValidateBlockStructure(const primitives::Block& block, const primitives::BlockHeader* prev,
                                   const ChainParams& params);

// Called once every rule but the input scripts has passed, with the block's
// transaction ids in block order, while the scripts are still being verified on
// other threads, so a caller can prepare its write meanwhile.
using WhileScriptsRunFn = std::function<void(std::span<const Hash32> txids)>;

// Every block rule, its transactions' rules included, against the unspent outputs
// as they were before the block. Input scripts are verified in parallel; the error
// reported is the one a check in block order would find first.
util::Error ValidateBlock(const primitives::Block& block, const primitives::BlockHeader* prev,
                          const UTXOView& utxo, const ChainParams& params,
                          const WhileScriptsRunFn& whileScriptsRun = nullptr);

// The transaction rules for an ordinary transaction in a block at height.
util::Error ValidateTx(const primitives::Transaction& tx, const UTXOView& utxo, uint64_t height,
                       const ChainParams& params);

}  // namespace crvn::chain

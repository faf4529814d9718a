#pragma once
// The candidate block one mining search works on: a header over the chain's tip
// with the next difficulty, a coinbase paying the block subsidy, and the pooled
// transactions that a block at the new height may carry.

#include <cstdint>
#include <stop_token>
#include <vector>

#include "chain/blockchain.h"
#include "mempool/tx_pool.h"
#include "mining/template_time.h"
#include "primitives/block.h"
#include "util/bytes.h"
#include "util/result.h"

namespace crvn::mining {

// At most this many pooled transactions are looked at for one template.
inline constexpr size_t kMaxTemplateCandidates = 2000;

struct BlockTemplate {
  primitives::BlockHeader Header;     // version 1, tip hash, merkle root, time, bits, nonce 0, height
  std::vector<primitives::TxRef> Txs;  // the coinbase, then the selected pool transactions
  int64_t CoinbaseValue = 0;          // the subsidy, admin fee included
  uint64_t Height = 0;                // Header.Height
  uint32_t Bits = 0;                  // Header.Bits
};

// The error of a template build that a stop request ended during its wait for
// the clock (see NewBlockTemplate).
extern const util::Error ErrTemplateStopped;

// A template on the current tip of bc paying the subsidy to coinbaseScript, with
// extraNonce in the coinbase input so that each value gives another merkle root.
//
// The coinbase claims the subsidy alone (fees are paid to nobody). On a network
// with an admin fee below the subsidy, the coinbase's output 0 pays the admin fee
// to the admin script and output 1 the rest to coinbaseScript. Up to 2000 pooled
// transactions, largest total output first, are screened with selectTransactions:
// the template never holds one that would make block acceptance refuse the block.
// The timestamp is the clock's, or the tip's + 1 when that is not earlier; while it
// lies more than two hours ahead of the clock the call sleeps a second at a time.
//
// A null pool counts as an empty pool. Fails with "blockchain is nil", "coinbase
// script is empty" (checked in that order, first), "calc next bits: %w", or
// ErrTemplateStopped when stop is requested while it waits for the clock. It
// takes no lock of its own.
util::Result<BlockTemplate> NewBlockTemplate(chain::Blockchain* bc, mempool::TxPool* pool,
                                             ByteSpan coinbaseScript, uint64_t extraNonce,
                                             std::stop_token stop = {});

// The same with the given clock (tests use a fake one).
util::Result<BlockTemplate> newBlockTemplateWithClock(chain::Blockchain* bc, mempool::TxPool* pool,
                                                      ByteSpan coinbaseScript, uint64_t extraNonce,
                                                      std::stop_token stop, const TemplateClock& clock);

}  // namespace crvn::mining

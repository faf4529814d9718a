#pragma once
// The node's chain: blocks, the height index, the transaction index and the tip
// record in the store, the tip in memory, and the one road by which new blocks
// enter (ProcessBlock).

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "chain/address_index.h"
#include "chain/params.h"
#include "chain/utxo.h"
#include "primitives/block.h"
#include "storage/db.h"
#include "util/result.h"

namespace crvn::chain {

struct NextBlockBase {
  primitives::BlockHeader Tip;
  uint32_t Bits = 0;
};

struct TxWithBlock {
  primitives::TxRef Tx;
  Hash32 BlockHash{};
};

class Blockchain {
 public:
  // Opens the chain on db: writes params' genesis block on first start, reloads the
  // stored tip later, and fills params.GenesisHash. Fails with "write genesis
  // block: %w", "read tip hash: %w", "invalid tip hash length: %d" or
  // "load tip header: %w" or "build address UTXO index: %w". A store without
  // an up-to-date address index of unspent outputs gets one built here.
  static util::Result<std::unique_ptr<Blockchain>> NewBlockchain(ChainParams& params,
                                                                 storage::DB& db);

  uint64_t BestHeight() const;
  Hash32 BestHash() const;
  primitives::BlockHeader BestHeader() const;

  // The stored header; fails with "get block header %x: %w" or a decoding error.
  util::Result<primitives::BlockHeader> GetBlockHeader(const Hash32& hash) const;

  // True when the block is stored; false when it is not or the store fails.
  bool HasBlock(const Hash32& hash) const;

  // Header and transactions; fails with "get block header %x: %w", "deserialize
  // block header: %w", "get block txs %x: %w" or "deserialize block txs: %w".
  util::Result<primitives::Block> GetBlock(const Hash32& hash) const;

  // The block's encoding (header then transaction list) read straight from the
  // store, without decoding; fails as GetBlock does when it is not stored.
  util::Result<Bytes> GetBlockBytes(const Hash32& hash) const;

  // The hash at height; fails with "get block hash at height %d: %w" or "invalid
  // hash length %d at height %d".
  util::Result<Hash32> GetBlockHashAtHeight(uint64_t height) const;

  // The transaction and its block through the transaction index; fails with
  // "txindex lookup %x: %w", "corrupt txindex entry for %x: bad block hash length
  // %d", "get block txs for %x: %w", "deserialize block txs: %w" or "txindex
  // inconsistency: tx %x not found in block %x".
  util::Result<TxWithBlock> GetTransactionWithBlockHash(const Hash32& txid) const;
  util::Result<primitives::TxRef> GetTransaction(const Hash32& txid) const;

  // The transactions that paid the P2PKH script of pubKeyHash, newest first (by
  // txid within a height), at most limit of them when limit > 0. Entries whose
  // records cannot be read are skipped; fails only with "address index scan: %w".
  util::Result<std::vector<AddressTxRecord>> GetTransactionsByAddress(const Hash20& pubKeyHash,
                                                                      int64_t limit) const;

  // The bits the block after the tip must carry; fails with "get window start
  // block: %w" or "get window start header: %w".
  util::Result<uint32_t> CalcNextBits() const;

  // The tip and the bits of the block after it, read at one moment, so that both
  // belong to the same tip even while blocks arrive; fails as CalcNextBits does.
  util::Result<NextBlockBase> GetNextBlockBase() const;

  // Checks a block that extends the tip, stores it with its indexes and UTXO
  // changes in one atomic write, and moves the tip. On failure nothing changes;
  // the error says why ("block %x already exists", "get previous header: %w",
  // "block %x does not extend the current tip %x", "calc expected bits: %w",
  // "block bits %08x does not match expected %08x at height %d", "block
  // validation failed: %w", "write block to storage: %w").
  util::Error ProcessBlock(const primitives::Block& block);

  const ChainParams& Params() const { return params_; }
  chain::UTXOSet& UTXOSet() { return utxoSet_; }
  const chain::UTXOSet& UTXOSet() const { return utxoSet_; }

 private:
  Blockchain(ChainParams& params, storage::DB& db) : params_(params), db_(db), utxoSet_(db) {}

  util::Error writeGenesis(const primitives::Block& genesis);
  // CalcNextBits for a caller that holds the lock.
  util::Result<uint32_t> nextBitsLocked() const;
  util::Error loadTip(ByteSpan tipHash);
  // Bits required of a block at height whose parent is prev; reads the store and
  // takes no lock (the caller holds the write lock).
  util::Result<uint32_t> calcExpectedBits(uint64_t height, const primitives::BlockHeader& prev) const;
  util::Error checkExtendsTip(const primitives::Block& block, const Hash32& hash,
                              primitives::BlockHeader& parent) const;
  void addBlockRecords(storage::Batch& batch, const primitives::Block& block, const Hash32& hash,
                       std::span<const Hash32> txids) const;

  ChainParams& params_;
  storage::DB& db_;
  chain::UTXOSet utxoSet_;
  primitives::BlockHeader tip_;
  uint64_t height_ = 0;
  mutable std::shared_mutex mu_;
};

}  // namespace crvn::chain

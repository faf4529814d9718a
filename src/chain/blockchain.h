#pragma once
// The node's chain: blocks, the height index, the transaction index and the tip
// record in the store, the tip in memory, and the one road by which new blocks
// enter (ProcessBlock).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <shared_mutex>
#include <vector>

#include "chain/address_index.h"
#include "chain/block_index.h"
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

// What a switch to another branch changed: the blocks taken off the main chain
// (the old tip first) and those put on it (in chain order).
struct Reorganization {
  std::vector<primitives::Block> Disconnected;
  std::vector<primitives::Block> Connected;
};
using ReorgListener = std::function<void(const Reorganization&)>;

// The tip of one branch of the block tree.
struct ChainTip {
  Hash32 Hash{};
  uint64_t Height = 0;
  uint64_t BranchLen = 0;  // blocks between the tip and the main chain (0 when active)
  std::string Status;      // "active", "valid-fork" or "invalid"
};

class Blockchain {
 public:
  // Opens the chain on db: writes params' genesis block on first start, reloads the
  // stored tip later, and fills params.GenesisHash. Fails with "write genesis
  // block: %w", "read tip hash: %w", "invalid tip hash length: %d" or
  // "load tip header: %w", "load block index: %w" or "build address UTXO index:
  // %w". A store without a block index gets one built from its main chain, one
  // without an up-to-date address index of unspent outputs gets that built, and a
  // switch to a branch with more work left unfinished by a crash is finished.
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

  // Checks a block and stores it with everything it changes, one atomic write per
  // block. A block on the tip becomes the tip. A block on another stored block is
  // kept on its side branch; when its branch has more work than the main chain the
  // chain switches to it, disconnecting blocks down to the fork and connecting the
  // branch with full validation (a branch block that fails is marked invalid with
  // its descendants, and the chain returns to the best valid branch). On failure
  // the block is not stored; the error says why ("block %x already exists", "get
  // previous header: %w", "block %x is at height 0 but is not the genesis block",
  // "block %x builds on invalid block %x", "calc expected bits: %w", "block bits
  // %08x does not match expected %08x at height %d", "block validation failed:
  // %w", "write block to storage: %w").
  util::Error ProcessBlock(const primitives::Block& block);

  // Called after every switch to another branch, outside the chain's lock. Set it
  // before the chain is shared between threads.
  void SetReorgListener(ReorgListener listener) { reorgListener_ = std::move(listener); }

  // One entry per branch tip (a block no stored block builds on), the active tip
  // among them.
  std::vector<ChainTip> GetChainTips() const;

  // True when hash is a block of the main chain.
  bool IsOnMainChain(const Hash32& hash) const;

  const ChainParams& Params() const { return params_; }
  chain::UTXOSet& UTXOSet() { return utxoSet_; }
  const chain::UTXOSet& UTXOSet() const { return utxoSet_; }

 private:
  Blockchain(ChainParams& params, storage::DB& db) : params_(params), db_(db), utxoSet_(db) {}

  util::Error writeGenesis(const primitives::Block& genesis);
  // CalcNextBits for a caller that holds the lock.
  util::Result<uint32_t> nextBitsLocked() const;
  util::Error loadTip(ByteSpan tipHash);
  util::Error loadBlockIndex();
  static BlockIndexEntry genesisIndexEntry(const primitives::BlockHeader& header);
  util::Error buildBlockIndexFromMainChain();
  // Bits required of a block at height whose parent is prev (with hash prevHash),
  // from prev's own branch; reads the store and takes no lock.
  util::Result<uint32_t> calcExpectedBits(uint64_t height, const primitives::BlockHeader& prev,
                                          const Hash32& prevHash) const;
  void addBlockRecords(storage::Batch& batch, const primitives::Block& block, const Hash32& hash,
                       std::span<const Hash32> txids) const;

  // The rest run under the write lock.
  util::Error processLocked(const primitives::Block& block, Reorganization& reorg);
  util::Error checkParent(const primitives::Block& block, const Hash32& hash, const Hash32& tipHash,
                          primitives::BlockHeader& parent, consensus::BigInt& parentWork) const;
  util::Error connectBlock(const primitives::Block& block, const Hash32& hash,
                           const consensus::BigInt& work, bool* invalid = nullptr);
  util::Error storeSideBlock(const primitives::Block& block, const Hash32& hash,
                             const BlockIndexEntry& entry);
  util::Error disconnectTip(Reorganization& reorg);
  util::Error reorganizeTo(const Hash32& target, Reorganization& reorg);
  util::Error switchToBestBranch(Reorganization& reorg);
  util::Error markInvalid(const Hash32& hash);
  bool onMainChainLocked(const BlockIndexEntry& entry) const;
  const consensus::BigInt& tipWork() const;

  ChainParams& params_;
  storage::DB& db_;
  chain::UTXOSet utxoSet_;
  primitives::BlockHeader tip_;
  uint64_t height_ = 0;
  BlockIndex index_;
  ReorgListener reorgListener_;
  mutable std::shared_mutex mu_;
};

}  // namespace crvn::chain

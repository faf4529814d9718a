/*
 * Opens the chain on a store and reads blocks, headers, heights and transactions back from it.
 * NewBlockchain either restores an existing chain (tip header, block index, address UTXO index,
 * then a resumed branch switch) or writes the genesis block into an empty store. The tip header
 * and height live in memory and are read under a shared lock on mu_, while the getters read the
 * store directly. addBlockRecords writes a main-chain block's records, both for the genesis block
 * and for each connected block.
 */
#include "chain/blockchain.h"

#include <fmt/format.h>

#include <mutex>

#include "chain/genesis.h"
#include "chain/store_keys.h"
#include "chain/utxo_address_index.h"
#include "util/hex.h"
#include "util/log.h"

namespace crvn::chain {

using primitives::Block;
using primitives::BlockHeader;
using util::Error;
using util::HexEncode;

util::Result<std::unique_ptr<Blockchain>> Blockchain::NewBlockchain(ChainParams& params,
                                                                    storage::DB& db) {
  std::unique_ptr<Blockchain> bc(new Blockchain(params, db));
  auto tipHash = db.Get(AsBytes(kTipKey));
  // A stored tip key marks an existing chain. Only a not-found read means a fresh store; any other
  // read error ends the opening.
  if (tipHash) {
    if (Error err = bc->loadTip(*tipHash)) return err;
    if (Error err = bc->loadBlockIndex()) return util::Wrap(err, "load block index");
    if (Error err = ensureUtxoAddressIndex(db, bc->tip_.Hash())) {
      return util::Wrap(err, "build address UTXO index");
    }
    // A switch to another branch cut short by a crash is finished now.
    Reorganization resumed;
    // A failed switch is only logged, and the chain is still returned.
    if (Error err = bc->switchToBestBranch(resumed)) util::Log("Switching to the best branch: {}", err.Message());
    return bc;
  }
  if (!util::Is(tipHash.error(), storage::ErrNotFound)) {
    return util::Wrap(tipHash.error(), "read tip hash");
  }
  const Block genesis = GenesisBlock(params);
  if (Error err = bc->writeGenesis(genesis)) return util::Wrap(err, "write genesis block");
  // These are set only after the genesis batch is written. params.GenesisHash is filled in because
  // params is taken by reference and shared with the caller.
  bc->tip_ = genesis.Header;
  bc->height_ = 0;
  bc->index_.Put(genesisIndexEntry(genesis.Header));
  params.GenesisHash = genesis.Header.Hash();
  return bc;
}

Error Blockchain::loadTip(ByteSpan tipHash) {
  // The tip key holds a bare 32-byte block hash; any other length is refused before the header is
  // read.
  if (tipHash.size() != 32) {
    return Error::New(fmt::format("invalid tip hash length: {}", tipHash.size()));
  }
  Hash32 hash;
  std::copy(tipHash.begin(), tipHash.end(), hash.begin());
  auto header = GetBlockHeader(hash);
  if (!header) return util::Wrap(header.error(), "load tip header");
  tip_ = *header;
  height_ = header->Height;
  auto genesisHash = db_.Get(heightKey(0));
  // The genesis hash comes from the height-0 entry. When that read fails or has the wrong size,
  // params_.GenesisHash is left unchanged and no error is raised.
  if (genesisHash && genesisHash->size() == 32) {
    std::copy(genesisHash->begin(), genesisHash->end(), params_.GenesisHash.begin());
  }
  return {};
}

void Blockchain::addBlockRecords(storage::Batch& batch, const Block& block, const Hash32& hash,
                                 std::span<const Hash32> txids) const {
  batch.Put(blockKey(hash), block.Header.Serialize());
  batch.Put(blockTxsKey(hash), primitives::SerializeTransactions(block.Txs));
  // These two puts make the block the main chain's block at its height and the tip, so side blocks
  // are stored without this helper.
  batch.Put(heightKey(block.Header.Height), hash);
  batch.Put(AsBytes(kTipKey), hash);
  for (const auto& txid : txids) batch.Put(txIndexKey(txid), hash);
  indexBlockAddresses(batch, block, txids);
}

BlockIndexEntry Blockchain::genesisIndexEntry(const BlockHeader& header) {
  // The cumulative work of the genesis block is its own block work, and its status is Valid
  // without any checking.
  return {header.Hash(), Hash32{}, 0, consensus::BlockWork(header.Bits), BlockStatus::Valid};
}

Error Blockchain::loadBlockIndex() {
  if (Error err = index_.Load(db_)) return err;
  // A loaded index that already holds the tip is taken as complete; otherwise it is rebuilt from
  // the height index.
  if (index_.Find(tip_.Hash())) return {};
  return buildBlockIndexFromMainChain();
}

// A store written before the block index existed holds one chain: its index is
// built from the height index, in batches, with progress on long chains.
Error Blockchain::buildBlockIndexFromMainChain() {
  constexpr uint64_t kBatchBlocks = 10'000;
  util::Log("Building the block index for {} block(s)...", height_ + 1);
  auto batch = db_.NewBatch();
  consensus::BigInt work;
  Hash32 parent{};
  for (uint64_t h = 0; h <= height_; ++h) {
    auto hash = GetBlockHashAtHeight(h);
    if (!hash) return hash.error();
    auto header = GetBlockHeader(*hash);
    if (!header) return header.error();
    // work carries the running sum, so each entry holds the total from height 0 through h.
    work += consensus::BlockWork(header->Bits);
    const BlockIndexEntry entry{*hash, parent, h, work, BlockStatus::Valid};
    batch->Put(blockIndexKey(*hash), EncodeBlockIndexEntry(entry));
    index_.Put(entry);
    parent = *hash;
    // With 10,000 blocks per batch, a tip at height 24,999 writes at h = 9,999 and h = 19,999, and
    // the final write holds the last 5,000 entries.
    if ((h + 1) % kBatchBlocks == 0) {
      if (Error err = batch->Write()) return err;
      batch = db_.NewBatch();
      util::Log("Block index: {}/{} blocks", h + 1, height_ + 1);
    }
  }
  return batch->Write();
}

// The genesis block is stored as it is: no validation and no proof of work. Its
// records and its UTXO changes go into one batch, so a failed first start leaves
// nothing behind and the next start simply tries again.
Error Blockchain::writeGenesis(const Block& genesis) {
  const Hash32 hash = genesis.Header.Hash();
  const std::vector<Hash32> txids = BlockTxIDs(genesis);
  auto batch = db_.NewBatch();
  addBlockRecords(*batch, genesis, hash, txids);
  // The set itself is passed as the lookup view here, whereas a connected block is given a caching
  // view over it.
  utxoSet_.AddBlockToBatch(*batch, genesis, hash, txids, utxoSet_);
  batch->Put(blockIndexKey(hash), EncodeBlockIndexEntry(genesisIndexEntry(genesis.Header)));
  return batch->Write();
}

uint64_t Blockchain::BestHeight() const {
  std::shared_lock lock(mu_);
  return height_;
}

// Copies the header under the lock, then hashes the copy after the lock is released.
Hash32 Blockchain::BestHash() const { return BestHeader().Hash(); }

BlockHeader Blockchain::BestHeader() const {
  std::shared_lock lock(mu_);
  return tip_;
}

util::Result<BlockHeader> Blockchain::GetBlockHeader(const Hash32& hash) const {
  auto value = db_.Get(blockKey(hash));
  if (!value) return util::Wrap(value.error(), fmt::format("get block header {}", HexEncode(hash)));
  return primitives::DeserializeBlockHeader(*value);
}

bool Blockchain::HasBlock(const Hash32& hash) const {
  auto stored = db_.Has(blockKey(hash));
  return stored && *stored;
}

util::Result<Block> Blockchain::GetBlock(const Hash32& hash) const {
  auto headerBytes = db_.Get(blockKey(hash));
  if (!headerBytes) {
    return util::Wrap(headerBytes.error(), fmt::format("get block header {}", HexEncode(hash)));
  }
  auto header = primitives::DeserializeBlockHeader(*headerBytes);
  if (!header) return util::Wrap(header.error(), "deserialize block header");
  auto txBytes = db_.Get(blockTxsKey(hash));
  if (!txBytes) return util::Wrap(txBytes.error(), fmt::format("get block txs {}", HexEncode(hash)));
  auto txs = primitives::DeserializeTransactions(*txBytes);
  if (!txs) return util::Wrap(txs.error(), "deserialize block txs");
  return Block{*header, std::move(*txs)};
}

util::Result<Bytes> Blockchain::GetBlockBytes(const Hash32& hash) const {
  auto header = db_.Get(blockKey(hash));
  if (!header) return util::Wrap(header.error(), fmt::format("get block header {}", HexEncode(hash)));
  auto txs = db_.Get(blockTxsKey(hash));
  if (!txs) return util::Wrap(txs.error(), fmt::format("get block txs {}", HexEncode(hash)));
  // Returns the stored header bytes followed directly by the stored transaction bytes, without
  // decoding either.
  Bytes out = std::move(*header);
  out.insert(out.end(), txs->begin(), txs->end());
  return out;
}

// Reads the height index, which side blocks do not write; a value that is not 32 bytes long is
// reported as invalid.
util::Result<Hash32> Blockchain::GetBlockHashAtHeight(uint64_t height) const {
  auto value = db_.Get(heightKey(height));
  if (!value) return util::Wrap(value.error(), fmt::format("get block hash at height {}", height));
  if (value->size() != 32) {
    return Error::New(fmt::format("invalid hash length {} at height {}", value->size(), height));
  }
  Hash32 hash;
  std::copy(value->begin(), value->end(), hash.begin());
  return hash;
}

util::Result<TxWithBlock> Blockchain::GetTransactionWithBlockHash(const Hash32& txid) const {
  auto value = db_.Get(txIndexKey(txid));
  if (!value) return util::Wrap(value.error(), fmt::format("txindex lookup {}", HexEncode(txid)));
  if (value->size() != 32) {
    return Error::New(fmt::format("corrupt txindex entry for {}: bad block hash length {}",
                                  HexEncode(txid), value->size()));
  }
  Hash32 blockHash;
  std::copy(value->begin(), value->end(), blockHash.begin());
  auto txBytes = db_.Get(blockTxsKey(blockHash));
  if (!txBytes) {
    return util::Wrap(txBytes.error(), fmt::format("get block txs for {}", HexEncode(blockHash)));
  }
  auto txs = primitives::DeserializeTransactions(*txBytes);
  if (!txs) return util::Wrap(txs.error(), "deserialize block txs");
  // The tx index names only the block, so the block's transactions are decoded and each id is
  // recomputed until one matches; no match is reported as an inconsistency.
  for (auto& tx : *txs) {
    if (tx->TxID() == txid) return TxWithBlock{std::move(tx), blockHash};
  }
  return Error::New(fmt::format("txindex inconsistency: tx {} not found in block {}",
                                HexEncode(txid), HexEncode(blockHash)));
}

util::Result<primitives::TxRef> Blockchain::GetTransaction(const Hash32& txid) const {
  auto found = GetTransactionWithBlockHash(txid);
  if (!found) return found.error();
  return std::move(found->Tx);
}

}  // namespace crvn::chain

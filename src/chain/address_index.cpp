/*
 * Adds and deletes address-index keys in a block's batch, one key per P2PKH output, built from the
 * output's public-key hash, the block height and the transaction id. The lookup scans the hash's
 * key prefix, decodes height and txid from each key, sorts newest first and trims to the limit.
 * Only then does it load each transaction, block hash and header from the chain.
 */
#include "chain/address_index.h"

#include <algorithm>

#include "chain/blockchain.h"
#include "chain/store_keys.h"
#include "primitives/p2pkh.h"

namespace crvn::chain {

namespace {

struct indexEntry {
  uint64_t height;
  Hash32 txid;
};

// Calls fn with the index key of every P2PKH output of the block.
template <typename Fn>
void forEachAddressKey(const primitives::Block& block, std::span<const Hash32> txids, Fn&& fn) {
  // txids[t] must belong to block.Txs[t], so txids needs at least as many entries as the block has
  // transactions.
  for (size_t t = 0; t < block.Txs.size(); ++t) {
    for (const auto& out : block.Txs[t]->Outputs) {
      if (auto hash = primitives::ExtractP2PKHHash(out.ScriptPubKey)) {
        fn(addrIndexKey(*hash, block.Header.Height, txids[t]));
      }
    }
  }
}

}  // namespace

void indexBlockAddresses(storage::Batch& batch, const primitives::Block& block,
                         std::span<const Hash32> txids) {
  forEachAddressKey(block, txids, [&](const auto& key) { batch.Put(key, ByteSpan()); });
}

void unindexBlockAddresses(storage::Batch& batch, const primitives::Block& block,
                           std::span<const Hash32> txids) {
  forEachAddressKey(block, txids, [&](const auto& key) { batch.Delete(key); });
}

void indexBlockAddresses(storage::Batch& batch, const primitives::Block& block) {
  indexBlockAddresses(batch, block, BlockTxIDs(block));
}

util::Result<std::vector<AddressTxRecord>> Blockchain::GetTransactionsByAddress(
    const Hash20& pubKeyHash, int64_t limit) const {
  std::vector<indexEntry> entries;
  util::Error err = db_.ForEachWithPrefix(addrIndexPrefix(pubKeyHash), [&](ByteSpan key, ByteSpan) {
    // Shorter keys are skipped. In a full key the height is the 8 big-endian bytes from offset 23,
    // and the txid is the 32 bytes after them.
    if (key.size() >= std::tuple_size_v<AddrIndexKey>) {
      indexEntry e{GetBE64(key.data() + 23), {}};
      std::copy(key.begin() + 31, key.begin() + 63, e.txid.begin());
      entries.push_back(e);
    }
    return util::Error();
  });
  if (err) return util::Wrap(err, "address index scan");

  // Newest first; entries of one height keep their key order (by txid).
  std::stable_sort(entries.begin(), entries.end(),
                   [](const indexEntry& a, const indexEntry& b) { return a.height > b.height; });
  // A limit of zero or less keeps every entry; with 25 entries and a limit of 10, the 10 highest
  // remain.
  if (limit > 0 && static_cast<uint64_t>(limit) < entries.size()) entries.resize(limit);

  std::vector<AddressTxRecord> records;
  records.reserve(entries.size());
  for (const auto& e : entries) {
    auto tx = GetTransaction(e.txid);
    auto blockHash = GetBlockHashAtHeight(e.height);
    // The limit is applied before these reads, so a dropped entry leaves fewer records than the
    // limit.
    if (!tx || !blockHash) continue;
    auto header = GetBlockHeader(*blockHash);
    if (!header) continue;
    records.push_back({std::move(*tx), *blockHash, e.height, header->Timestamp});
  }
  return records;
}

}  // namespace crvn::chain

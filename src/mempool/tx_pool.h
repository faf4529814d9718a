#pragma once
// TxPool: the transactions this node has accepted but no block on its chain
// confirms yet, held in memory only. The pool checks a transaction's form, not its
// inputs; an entry leaves when a block carrying the same id is accepted, when it
// is removed by id, or when a transaction with more total output needs its room.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "primitives/block.h"
#include "primitives/transaction.h"
#include "util/bytes.h"
#include "util/error.h"

namespace crvn::mempool {

class TxPool {
 public:
  // An empty pool holding at most maxBytes of serialized transactions (the sum
  // Size reports); 0 means unbounded.
  static std::unique_ptr<TxPool> NewTxPool(size_t maxBytes);

  TxPool(const TxPool&) = delete;
  TxPool& operator=(const TxPool&) = delete;

  // Pools tx by reference. Fails with the CheckForm message for a transaction of
  // the wrong form, ErrMempoolFull when tx alone exceeds the bound or when making
  // room would evict an entry whose total output is not smaller than tx's, or
  // "transaction already in mempool". A failed Add changes nothing. To make room,
  // the entries with the smallest total output go first, and only as many as needed.
  util::Error Add(primitives::TxRef tx);

  // Drops every entry whose id is the id of one of block's transactions; ids not in
  // the pool are skipped. Conflicting pooled transactions are left alone.
  void RemoveBlock(const primitives::Block& block);

  // Drops the entry with this id; false when there was none.
  bool Remove(const Hash32& txid);

  // True when an entry with this id exists.
  bool Has(const Hash32& txid) const;

  // The pooled transaction, or null when there is no entry with this id.
  primitives::TxRef Get(const Hash32& txid) const;

  // At most maxCount entries, largest total output first (equal totals by
  // descending id). 0 gives an empty list.
  std::vector<primitives::TxRef> GetSorted(size_t maxCount) const;

  // Every pooled transaction, in no defined order.
  std::vector<primitives::TxRef> GetAll() const;

  // Number of entries.
  size_t Count() const;

  // Sum of the serialized lengths of all entries, in bytes.
  size_t Size() const;

  // The bound given to NewTxPool (0: unbounded).
  size_t MaxBytes() const { return maxBytes_; }

 private:
  explicit TxPool(size_t maxBytes) : maxBytes_(maxBytes) {}

  // Entries are ordered by (total output, id): ascending for eviction, descending
  // for GetSorted.
  using OrderKey = std::pair<int64_t, Hash32>;
  struct Entry {
    primitives::TxRef Tx;
    size_t Size = 0;
  };
  using ByOutput = std::map<OrderKey, Entry>;

  // The end of the range [begin, end) of smallest entries whose eviction makes room
  // for `incoming` more bytes; begin when everything fits already. nullopt when room
  // can only be made by evicting an entry whose total output is not below `total`.
  std::optional<ByOutput::iterator> evictionEndLocked(size_t incoming, int64_t total);
  void eraseLocked(ByOutput::iterator it);

  const size_t maxBytes_;
  mutable std::shared_mutex mu_;  // innermost lock of the node; guards the fields below
  ByOutput byOutput_;
  std::unordered_map<Hash32, ByOutput::iterator, Hash32Hasher> byId_;
  size_t size_ = 0;
};

}  // namespace crvn::mempool

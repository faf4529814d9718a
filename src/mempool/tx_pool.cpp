#include "mempool/tx_pool.h"

#include <algorithm>
#include <mutex>

#include "mempool/errors.h"
#include "mempool/form_check.h"
#include "mempool/total_output.h"

namespace crvn::mempool {

using primitives::TxRef;

std::unique_ptr<TxPool> TxPool::NewTxPool(size_t maxBytes) {
  return std::unique_ptr<TxPool>(new TxPool(maxBytes));
}

util::Error TxPool::Add(TxRef tx) {
  if (util::Error err = CheckForm(tx)) return err;
  const Hash32 id = tx->TxID();
  const size_t bytes = tx->SerializedSize();
  const int64_t total = TotalOutput(*tx);
  if (maxBytes_ != 0 && bytes > maxBytes_) return ErrMempoolFull;

  std::unique_lock lock(mu_);
  if (byId_.contains(id)) return util::Error::New("transaction already in mempool");
  std::optional<ByOutput::iterator> evictEnd = evictionEndLocked(bytes, total);
  if (!evictEnd) return ErrMempoolFull;
  for (auto it = byOutput_.begin(); it != *evictEnd;) eraseLocked(it++);

  auto it = byOutput_.emplace(OrderKey{total, id}, Entry{std::move(tx), bytes}).first;
  byId_.emplace(id, it);
  size_ += bytes;
  return {};
}

std::optional<TxPool::ByOutput::iterator> TxPool::evictionEndLocked(size_t incoming,
                                                                    int64_t total) {
  auto it = byOutput_.begin();
  if (maxBytes_ == 0) return it;
  // size_ <= maxBytes_ always holds, and incoming <= maxBytes_ was checked, so
  // neither subtraction below can wrap.
  size_t kept = size_;
  while (kept > maxBytes_ - incoming) {
    // Room is still short; the smallest remaining entry has to go, and may only go
    // to a transaction that carries strictly more.
    if (it == byOutput_.end() || it->first.first >= total) return std::nullopt;
    kept -= it->second.Size;
    ++it;
  }
  return it;
}

void TxPool::eraseLocked(ByOutput::iterator it) {
  size_ -= it->second.Size;
  byId_.erase(it->first.second);
  byOutput_.erase(it);
}

void TxPool::RemoveBlock(const primitives::Block& block) {
  // An empty pool (the usual case while catching up) has nothing to hash ids for.
  if (Count() == 0) return;
  // Ids are hashed before the lock is taken, to keep the exclusive section short.
  std::vector<Hash32> ids;
  ids.reserve(block.Txs.size());
  for (const TxRef& tx : block.Txs) ids.push_back(tx->TxID());

  std::unique_lock lock(mu_);
  for (const Hash32& id : ids) {
    auto found = byId_.find(id);
    if (found != byId_.end()) eraseLocked(found->second);
  }
}

bool TxPool::Remove(const Hash32& txid) {
  std::unique_lock lock(mu_);
  auto found = byId_.find(txid);
  if (found == byId_.end()) return false;
  eraseLocked(found->second);
  return true;
}

bool TxPool::Has(const Hash32& txid) const {
  std::shared_lock lock(mu_);
  return byId_.contains(txid);
}

TxRef TxPool::Get(const Hash32& txid) const {
  std::shared_lock lock(mu_);
  auto found = byId_.find(txid);
  return found == byId_.end() ? nullptr : found->second->second.Tx;
}

std::vector<TxRef> TxPool::GetSorted(size_t maxCount) const {
  std::shared_lock lock(mu_);
  std::vector<TxRef> out;
  out.reserve(std::min(maxCount, byOutput_.size()));
  for (auto it = byOutput_.rbegin(); it != byOutput_.rend() && out.size() < maxCount; ++it) {
    out.push_back(it->second.Tx);
  }
  return out;
}

std::vector<TxRef> TxPool::GetAll() const {
  std::shared_lock lock(mu_);
  std::vector<TxRef> out;
  out.reserve(byOutput_.size());
  for (const auto& [key, entry] : byOutput_) out.push_back(entry.Tx);
  return out;
}

size_t TxPool::Count() const {
  std::shared_lock lock(mu_);
  return byOutput_.size();
}

size_t TxPool::Size() const {
  std::shared_lock lock(mu_);
  return size_;
}

}  // namespace crvn::mempool

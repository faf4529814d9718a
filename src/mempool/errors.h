#pragma once
// Sentinel errors of the transaction pool.

#include "util/error.h"

namespace crvn::mempool {

// "mempool full": the pool is at its byte bound and the transaction either does not
// fit at all or does not carry more total output than every entry it would evict.
extern const util::Error ErrMempoolFull;

}  // namespace crvn::mempool

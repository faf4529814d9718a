#include "mempool/total_output.h"

#include <limits>

namespace crvn::mempool {

int64_t TotalOutput(const primitives::Transaction& tx) {
  int64_t sum = 0;
  for (const primitives::TxOutput& out : tx.Outputs) {
    if (__builtin_add_overflow(sum, out.Value, &sum)) {
      // Overflow only happens in the direction of the value being added, and once
      // saturated the sum stays at the rail for values of the same sign.
      sum = out.Value > 0 ? std::numeric_limits<int64_t>::max()
                          : std::numeric_limits<int64_t>::min();
    }
  }
  return sum;
}

}  // namespace crvn::mempool

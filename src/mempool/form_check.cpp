#include "mempool/form_check.h"

#include <string>

namespace crvn::mempool {

util::Error CheckForm(const primitives::TxRef& tx) {
  using util::Error;
  if (!tx) return Error::New("cannot add nil transaction");
  // The coinbase test looks at the first input only, so it comes before the
  // input count and catches a coinbase-looking first input among several.
  if (tx->IsCoinbase()) return Error::New("coinbase transactions cannot be added to the mempool");
  if (tx->Inputs.empty()) return Error::New("transaction has no inputs");
  if (tx->Outputs.empty()) return Error::New("transaction has no outputs");
  for (size_t i = 0; i < tx->Outputs.size(); ++i) {
    if (tx->Outputs[i].Value <= 0) {
      return Error::New("transaction output has non-positive value at index " + std::to_string(i));
    }
  }
  return {};
}

}  // namespace crvn::mempool

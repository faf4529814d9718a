#pragma once
// Parallel verification of a block's input scripts.

#include <cstddef>
#include <optional>
#include <span>

#include "primitives/transaction.h"
#include "util/bytes.h"
#include "util/error.h"

namespace crvn::chain {

// One input's script check, deferred until the block's other rules have run.
struct ScriptCheck {
  const primitives::Transaction* Tx;  // the spending transaction
  size_t InputIdx;                    // the input within Tx
  Bytes ScriptPubKey;                 // the locking script of the output it spends
};

struct ScriptFailure {
  size_t Check;       // position of the failing check in the list
  util::Error Error;  // ExecuteScript's error, unwrapped
};

// Runs every check, spread over the machine's cores when there are enough of
// them, and returns the first failure in list order (nullopt when all pass). The
// result is the same as running them one by one in order.
std::optional<ScriptFailure> RunScriptChecks(std::span<const ScriptCheck> checks);

}  // namespace crvn::chain

/*
 * Defines the pool's sentinel error, returned by Add when it cannot make room.
 */
#include "mempool/errors.h"

namespace crvn::mempool {

const util::Error ErrMempoolFull = util::Error::New("mempool full");

}  // namespace crvn::mempool

/*
 * Defines the shared not-found error that Get returns for missing keys.
 */
#include "storage/db.h"

namespace crvn::storage {

const util::Error ErrNotFound = util::Error::New("key not found");

}  // namespace crvn::storage

/*
 * Defines the two decoding errors once, so callers can compare against these objects.
 */
#include "primitives/errors.h"

namespace crvn::primitives {

const util::Error errTooShort = util::Error::New("data too short for deserialization");
const util::Error errInvalidVarInt = util::Error::New("invalid varint encoding");

}  // namespace crvn::primitives

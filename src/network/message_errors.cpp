/*
 * Defines each fixed decoding failure once, as a shared object, so callers can match it by
 * identity with util::Is instead of comparing message text.
 */
#include "network/message_errors.h"

namespace crvn::network {

// Every mismatch gets the same text, without the two checksum values.
const util::Error errChecksumMismatch = util::Error::New("message checksum mismatch");
const util::Error errVersionMsgTooShort = util::Error::New("version msg too short");
const util::Error errVersionMsgTruncatedAtNonce =
    util::Error::New("version msg truncated at nonce");
const util::Error errVersionMsgTruncatedAtStartHeight =
    util::Error::New("version msg truncated at start height");
const util::Error errVarStringTooLong = util::Error::New("var string exceeds data length");
const util::Error errPingMsgTooShort = util::Error::New("ping msg too short");
const util::Error errInvMsgTruncated = util::Error::New("inv msg truncated");
const util::Error errGetBlocksMsgTruncated = util::Error::New("getblocks msg truncated");
const util::Error errGetBlocksMsgMissingStopHash =
    util::Error::New("getblocks msg missing stop hash");
const util::Error errHeadersMsgTruncated = util::Error::New("headers msg truncated");

}  // namespace crvn::network

/*
 * Pins the Message text of each shared network error, since logs are matched on these strings.
 * Each case pairs a reference to an error object with the exact text its Message must return.
 */
#include "network/message_errors.h"

#include <gtest/gtest.h>

#include "network/byte_source.h"

namespace crvn::network {
namespace {

// Peers' logs and our own are matched on these exact texts.
TEST(MessageErrors, FixedTexts) {
  // A reference member, so each case names the shared error object itself rather than a copy.
  struct Case {
    const util::Error& err;
    std::string text;
  };
  const std::vector<Case> cases = {
      {errEOF, "EOF"},
      {errUnexpectedEOF, "unexpected EOF"},
      {errChecksumMismatch, "message checksum mismatch"},
      {errVersionMsgTooShort, "version msg too short"},
      {errVersionMsgTruncatedAtNonce, "version msg truncated at nonce"},
      {errVersionMsgTruncatedAtStartHeight, "version msg truncated at start height"},
      {errVarStringTooLong, "var string exceeds data length"},
      {errInvMsgTruncated, "inv msg truncated"},
      {errGetBlocksMsgTruncated, "getblocks msg truncated"},
      {errGetBlocksMsgMissingStopHash, "getblocks msg missing stop hash"},
      {errHeadersMsgTruncated, "headers msg truncated"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.err.Message(), c.text);
}

}  // namespace
}  // namespace crvn::network

#pragma once
// The miner's private key: given on the command line, or kept in a key file in the
// data directory and generated there on first use.

#include <ostream>
#include <string>
#include <string_view>

#include "crypto/keys.h"
#include "util/result.h"

namespace crvn::app {

// The key file's name inside the node's data directory.
inline constexpr std::string_view kMinerKeyFileName = "miner.key";

// With a non-empty hexKey: its 32 decoded bytes. Fails with "decode miner key hex: %w"
// on bad hex and "miner key must be 32 bytes, got %d" on another length.
//
// With an empty hexKey: the key stored in <dataDir>/miner.key (64 hex digits and a
// newline, mode 0600). When the file is missing a fresh key is generated, written
// there without ever replacing an existing file, and its public key and the file's
// path are written to out; the private key itself is never written to out. Fails,
// naming the file, when it cannot be read or created, when its content is not
// exactly 64 hex digits, or when its mode grants group or others any access; fails
// with "generate miner key: %w" when the random source fails.
util::Result<crypto::PrivateKey> resolveMinerKey(std::string_view hexKey, const std::string& dataDir,
                                                 std::ostream& out);

}  // namespace crvn::app

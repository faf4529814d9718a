#pragma once
// "tx" and "block": a transaction or a block in its stored encoding, nothing else.
// They are sent with Serialize of the record itself.

#include "primitives/block.h"
#include "primitives/transaction.h"
#include "util/bytes.h"
#include "util/result.h"

namespace crvn::network {

struct TxMsg {
  primitives::TxRef Tx;  // never null in a decoded message
};

struct BlockMsg {
  primitives::Block Block;
};

// Decodes one transaction; bytes after it are ignored. Fails with DeserializeTx's
// error unchanged.
util::Result<TxMsg> DecodeTxMsg(ByteSpan data);

// Decodes a block; fails with DeserializeBlock's error unchanged.
util::Result<BlockMsg> DecodeBlockMsg(ByteSpan data);

}  // namespace crvn::network

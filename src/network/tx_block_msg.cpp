/*
 * Wraps the primitives decoders for "tx" and "block" payloads and passes their errors on
 * unchanged.
 */
#include "network/tx_block_msg.h"

#include <memory>

namespace crvn::network {

util::Result<TxMsg> DecodeTxMsg(ByteSpan data) {
  auto decoded = primitives::DeserializeTx(data);
  if (!decoded) return decoded.error();
  // Read is dropped, so any bytes after the transaction are ignored.
  return TxMsg{std::make_shared<const primitives::Transaction>(std::move(decoded->Tx))};
}

util::Result<BlockMsg> DecodeBlockMsg(ByteSpan data) {
  auto block = primitives::DeserializeBlock(data);
  if (!block) return block.error();
  return BlockMsg{std::move(*block)};
}

}  // namespace crvn::network

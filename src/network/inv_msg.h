#pragma once
// Inventory lists: "inv" announces blocks and transactions, "getdata" asks for them.

#include <cstdint>
#include <vector>

#include "util/bytes.h"
#include "util/result.h"

namespace crvn::network {

inline constexpr uint32_t InvTypeTx = 1;     // Hash is a transaction id
inline constexpr uint32_t InvTypeBlock = 2;  // Hash is a block hash

// One inventory item: 4 bytes of type, then the 32-byte hash. Types other than
// InvTypeTx and InvTypeBlock decode as they are; handlers skip them.
struct InvVect {
  uint32_t Type = 0;
  Hash32 Hash{};

  bool operator==(const InvVect&) const = default;
};

inline constexpr size_t kInvVectSize = 4 + 32;

struct InvMsg {
  std::vector<InvVect> Items;

  // A varint count, then each item; never fails.
  Bytes Encode() const;
};

// Decodes an "inv" or "getdata" payload; bytes after the last item are ignored.
// Fails with the varint error unchanged, or errInvMsgTruncated when the count is
// more than the bytes left can hold (checked before anything is allocated).
util::Result<InvMsg> DecodeInvMsg(ByteSpan data);

}  // namespace crvn::network

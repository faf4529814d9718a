#pragma once
// Byte strings and fixed-size hashes shared by every layer.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace crvn {

using Bytes = std::vector<uint8_t>;
using ByteSpan = std::span<const uint8_t>;
using Hash32 = std::array<uint8_t, 32>;
using Hash20 = std::array<uint8_t, 20>;

// The bytes of a text, unchanged (no terminator).
inline ByteSpan AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Hashes a 32-byte hash for unordered containers: its first eight bytes already
// are uniformly distributed.
struct Hash32Hasher {
  size_t operator()(const Hash32& h) const noexcept {
    uint64_t v;
    std::memcpy(&v, h.data(), sizeof v);
    return static_cast<size_t>(v);
  }
};

}  // namespace crvn

#pragma once
// Little-endian byte writer and bounds-checked reader used by every encoding.

#include <cstdint>
#include <cstring>
#include <optional>

#include "util/bytes.h"

namespace crvn::util {

// Appends little-endian integers and raw bytes to a byte string it does not own.
class ByteWriter {
 public:
  explicit ByteWriter(Bytes& out) : out_(out) {}

  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) { Le(v, 2); }
  void U32(uint32_t v) { Le(v, 4); }
  void U64(uint64_t v) { Le(v, 8); }
  void I64(int64_t v) { Le(static_cast<uint64_t>(v), 8); }
  void Raw(ByteSpan bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

 private:
  void Le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  Bytes& out_;
};

// Reads little-endian integers from a byte span. Every read checks the bytes left
// first and returns std::nullopt (consuming nothing) when they are not there.
class ByteReader {
 public:
  explicit ByteReader(ByteSpan in) : in_(in) {}

  size_t Pos() const { return pos_; }
  size_t Remaining() const { return in_.size() - pos_; }

  std::optional<uint8_t> U8() { return Le<uint8_t>(1); }
  std::optional<uint16_t> U16() { return Le<uint16_t>(2); }
  std::optional<uint32_t> U32() { return Le<uint32_t>(4); }
  std::optional<uint64_t> U64() { return Le<uint64_t>(8); }
  std::optional<int64_t> I64() {
    auto v = U64();
    if (!v) return std::nullopt;
    return static_cast<int64_t>(*v);
  }

  // The next n bytes as a view into the input, or nullopt when fewer remain.
  std::optional<ByteSpan> Take(uint64_t n) {
    if (n > Remaining()) return std::nullopt;
    ByteSpan out = in_.subspan(pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return out;
  }

  // Copies exactly dst.size() bytes; false (consuming nothing) when fewer remain.
  bool Copy(std::span<uint8_t> dst) {
    if (dst.size() > Remaining()) return false;
    if (!dst.empty()) std::memcpy(dst.data(), in_.data() + pos_, dst.size());
    pos_ += dst.size();
    return true;
  }

 private:
  template <typename T>
  std::optional<T> Le(size_t n) {
    if (n > Remaining()) return std::nullopt;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(in_[pos_ + i]) << (8 * i);
    pos_ += n;
    return static_cast<T>(v);
  }
  ByteSpan in_;
  size_t pos_ = 0;
};

}  // namespace crvn::util

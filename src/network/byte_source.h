#pragma once
// A blocking source of bytes that frames are read from, and its in-memory form.

#include <cstddef>
#include <span>

#include "util/bytes.h"
#include "util/error.h"

namespace crvn::network {

// The source ended before the first byte of a read.
extern const util::Error errEOF;

// The source ended after some, but not all, bytes of a read.
extern const util::Error errUnexpectedEOF;

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Fills all of dst. A read of zero bytes always succeeds. Fails with errEOF when
  // the source ends before the first byte, errUnexpectedEOF when it ends part-way
  // (dst then holds the bytes that came), or the source's own error.
  virtual util::Error ReadExactly(std::span<uint8_t> dst) = 0;
};

// Reads from a byte span it does not own; the span must outlive the source.
class SpanByteSource final : public ByteSource {
 public:
  explicit SpanByteSource(ByteSpan data) : data_(data) {}

  // As ByteSource::ReadExactly; a short read consumes what was left.
  util::Error ReadExactly(std::span<uint8_t> dst) override;

  // Bytes not yet read.
  size_t Remaining() const { return data_.size() - pos_; }

 private:
  ByteSpan data_;
  size_t pos_ = 0;
};

}  // namespace crvn::network

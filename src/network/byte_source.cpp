/*
 * Defines the shared end-of-input errors and the span source's read, which copies what is left and
 * advances its position.
 */
#include "network/byte_source.h"

#include <algorithm>
#include <cstring>

namespace crvn::network {

const util::Error errEOF = util::Error::New("EOF");
const util::Error errUnexpectedEOF = util::Error::New("unexpected EOF");

util::Error SpanByteSource::ReadExactly(std::span<uint8_t> dst) {
  if (dst.empty()) return {};
  if (Remaining() == 0) return errEOF;
  const size_t n = std::min(dst.size(), Remaining());
  std::memcpy(dst.data(), data_.data() + pos_, n);
  pos_ += n;
  // With 3 bytes left and 5 requested, 3 are copied, the source is emptied and errUnexpectedEOF is
  // returned.
  return n == dst.size() ? util::Error() : errUnexpectedEOF;
}

}  // namespace crvn::network

#pragma once
// A hand-driven TCP client on loopback that writes whatever bytes a test gives it,
// well-formed frames or not, and notices when the node hangs up.

#include <chrono>
#include <cstdint>
#include <string>

#include "util/bytes.h"

namespace crvn::e2e {

class RawPeer {
 public:
  RawPeer() = default;
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  // Connects to 127.0.0.1:port; false when the connection is refused.
  bool Connect(uint16_t port);

  // This end's address as the node sees it ("127.0.0.1:<port>"); empty before Connect.
  const std::string& Addr() const { return addr_; }

  // Writes every byte; false on a write error or when not connected.
  bool Send(ByteSpan bytes);

  // True when the node closes the connection (end of stream or reset) within
  // timeout; anything it sends first is read and dropped.
  bool WaitClosed(std::chrono::seconds timeout);

 private:
  int fd_ = -1;
  std::string addr_;
};

// A loopback port that was free a moment ago (bound with port 0, then released),
// or 0 when none could be had. Another process may take it meanwhile.
uint16_t FreeLoopbackPort();

}  // namespace crvn::e2e

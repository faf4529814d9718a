/*
 * Implements the raw loopback client and the free-port probe with plain POSIX sockets. Connect
 * opens the single socket a RawPeer owns and records its local port, Send and WaitClosed then work
 * on that socket, and the destructor closes it. FreeLoopbackPort binds a throwaway socket to port
 * 0 and reports the port the kernel picked.
 */
#include "raw_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace crvn::e2e {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // Address and port go into network byte order.
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  return sa;
}

// The port a socket is bound to, or 0.
uint16_t boundPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

}  // namespace

RawPeer::~RawPeer() {
  if (fd_ >= 0) close(fd_);
}

bool RawPeer::Connect(uint16_t port) {
  // A second Connect is refused, so the first socket is never overwritten.
  if (fd_ >= 0) return false;
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  const sockaddr_in sa = loopback(port);
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return false;
  // The kernel picked an ephemeral local port during connect; the node logs this peer under that
  // address.
  addr_ = "127.0.0.1:" + std::to_string(boundPort(fd_));
  return true;
}

bool RawPeer::Send(ByteSpan bytes) {
  if (fd_ < 0) return false;
  for (size_t sent = 0; sent < bytes.size();) {
    // MSG_NOSIGNAL turns a write to a connection the node closed into an error return instead of a
    // SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool RawPeer::WaitClosed(std::chrono::seconds timeout) {
  if (fd_ < 0) return false;
  uint8_t sink[4096];
  for (auto end = Clock::now() + timeout; Clock::now() < end;) {
    pollfd p{fd_, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // The remaining time is truncated to whole milliseconds, and the extra millisecond keeps a
    // remainder under 1 ms from becoming a zero-timeout poll. A timeout or an interrupted poll
    // loops back to check the deadline.
    if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    const ssize_t n = recv(fd_, sink, sizeof sink, 0);
    // A zero-byte read is an orderly end of stream from the node.
    if (n == 0) return true;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return true;  // reset by the node
  }
  return false;
}

uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  const sockaddr_in sa = loopback(0);
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) port = boundPort(fd);
  close(fd);
  return port;
}

}  // namespace crvn::e2e

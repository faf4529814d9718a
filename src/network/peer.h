#pragma once
// One TCP connection to another node: a reader that turns the byte stream into
// messages for the server's queue, and a writer that frames and writes the peer's
// own bounded send queue. Both run as asynchronous operations on the peer's strand,
// so no network thread ever blocks on a peer.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "chain/params.h"
#include "network/frame.h"
#include "network/inv_msg.h"
#include "network/message_queue.h"
#include "network/sync_state.h"

namespace crvn::network {

// What this node puts in every version it sends.
inline constexpr uint32_t kProtocolVersion = 70001;
inline constexpr uint64_t kServices = 0;
inline constexpr std::string_view kUserAgent = "/Corvaned:0.1.0/";

class Peer : public std::enable_shared_from_this<Peer> {
 public:
  static constexpr size_t kSendQueueCapacity = 64;
  static constexpr std::chrono::seconds kReadDeadline{300};
  static constexpr std::chrono::seconds kWriteDeadline{30};
  static constexpr size_t kMaxServeBacklog = 2000;

  // Turns one requested item into its reply ("tx" or "block"), or null when this
  // node does not have it. Runs on the peer's strand.
  using ServeFn = std::function<std::shared_ptr<const NetMessage>(const InvVect&)>;

  // Wraps a connected socket; nothing runs until Start. The address is the remote
  // endpoint as "host:port" ("[host]:port" for IPv6), or "unknown" when the socket
  // can no longer tell.
  static std::shared_ptr<Peer> NewPeer(boost::asio::ip::tcp::socket socket,
                                       const chain::ChainParams& params, bool inbound,
                                       ServeFn serve = nullptr);

  // Starts the reader (into queue) and the writer; done is called once, on the
  // peer's strand, when the reader has ended. Call once.
  void Start(MessageQueue& queue, std::function<void()> done);

  // Queues a message for the writer without waiting. A full queue drops it with
  // "[peer %s] send queue full, dropping %s message"; after Disconnect it is
  // dropped silently.
  void Send(std::shared_ptr<const NetMessage> msg);
  void Send(std::string_view command, Bytes payload);

  // The first call marks the peer as quitting and closes the socket; later calls do
  // nothing. Safe from any thread.
  void Disconnect();

  // A "version" with the current time, AddrRecv = this peer's address, an empty
  // AddrFrom and nonce 0.
  void SendVersion(uint32_t ourVersion, uint64_t services, std::string_view userAgent,
                   int32_t startHeight);
  void SendVerAck();
  void SendPing(uint64_t nonce);

  const std::string& Addr() const { return addr_; }
  bool IsInbound() const { return inbound_; }
  bool Quitting() const { return quit_.load(); }

  // The fields of the peer's last "version" (zero and empty before one arrived).
  struct Handshake {
    uint32_t Version = 0;
    uint64_t Services = 0;
    std::string UserAgent;
    int32_t StartHeight = 0;
  };
  Handshake GetHandshake() const;
  std::string UserAgent() const { return GetHandshake().UserAgent; }
  int32_t StartHeight() const { return GetHandshake().StartHeight; }
  void SetVersion(uint32_t version, uint64_t services, std::string userAgent, int32_t startHeight);

  // Queues the items of a "getdata" for serving. They are turned into replies one
  // at a time, whenever the send queue is empty, so a large request is answered in
  // full at the pace the connection takes it. Items beyond kMaxServeBacklog are
  // dropped with "[peer %s] serve backlog full, dropping %d requested item(s)".
  void QueueServe(const std::vector<InvVect>& items);

  // Catch-up bookkeeping; only the server's message task touches it.
  SyncState& Sync() { return sync_; }

  Peer(boost::asio::ip::tcp::socket socket, const chain::ChainParams& params, bool inbound,
       ServeFn serve = nullptr);

 private:
  void readLoop();
  void receiveMore();
  void onReceived(const boost::system::error_code& ec, size_t read);
  bool pushPending();
  void readFailed(const util::Error& err);
  void finishReader();
  void armReadDeadline();
  void writeNext();
  void kickWriter();
  std::shared_ptr<const NetMessage> nextToWrite(bool idleWhenNone);
  static constexpr size_t kWriteBatchBytes = 256 * 1024;
  void onWritten(const boost::system::error_code& ec);
  util::Error ioError(std::string_view words, const boost::system::error_code& ec, size_t read,
                      bool timedOut) const;

  boost::asio::ip::tcp::socket socket_;
  boost::asio::strand<boost::asio::any_io_executor> strand_;
  boost::asio::steady_timer readTimer_;
  boost::asio::steady_timer writeTimer_;
  const std::string addr_;
  const bool inbound_;
  const NetMagic magic_;

  // Reader state, touched only on the strand.
  MessageQueue* queue_ = nullptr;
  std::function<void()> done_;
  static constexpr size_t kReadBufferSize = 64 * 1024;
  Bytes readBuf_ = Bytes(kReadBufferSize);
  size_t readBegin_ = 0;  // first unconsumed byte
  size_t readEnd_ = 0;    // one past the last received byte
  std::optional<FrameHeader> frame_;  // the header of the frame in progress
  bool frameDeadlineArmed_ = false;
  PeerMessage pending_;
  bool readTimedOut_ = false;
  bool readerDone_ = false;

  // Writer state: the queue under sendMu_, the frame in flight on the strand.
  std::mutex sendMu_;
  std::deque<std::shared_ptr<const NetMessage>> sendQueue_;
  std::deque<InvVect> serveBacklog_;
  const ServeFn serve_;
  bool writing_ = false;
  bool started_ = false;
  Bytes writeBuf_;
  bool writeTimedOut_ = false;

  std::atomic<bool> quit_{false};
  mutable std::mutex handshakeMu_;
  Handshake handshake_;
  SyncState sync_;
};

}  // namespace crvn::network

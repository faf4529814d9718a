#include "network/peer.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cstring>
#include <ctime>

#include "network/commands.h"
#include "network/host_port.h"
#include "network/ping_msg.h"
#include "network/version_msg.h"
#include "util/log.h"

namespace crvn::network {

namespace asio = boost::asio;
using boost::asio::ip::tcp;
using util::Error;

namespace {

const Error errTimeout = Error::New("i/o timeout");

std::string remoteAddr(const tcp::socket& socket) {
  boost::system::error_code ec;
  const tcp::endpoint ep = socket.remote_endpoint(ec);
  return ec ? "unknown" : EndpointText(ep);
}

}  // namespace

Peer::Peer(tcp::socket socket, const chain::ChainParams& params, bool inbound, ServeFn serve)
    : socket_(std::move(socket)),
      strand_(asio::make_strand(socket_.get_executor())),
      readTimer_(strand_),
      writeTimer_(strand_),
      addr_(remoteAddr(socket_)),
      inbound_(inbound),
      magic_(params.MagicBytes()),
      serve_(std::move(serve)) {
  // Messages are small and latency-bound (a "getdata" waits for its blocks):
  // send each frame at once rather than letting the kernel batch them.
  boost::system::error_code ignored;
  socket_.set_option(tcp::no_delay(true), ignored);
}

std::shared_ptr<Peer> Peer::NewPeer(tcp::socket socket, const chain::ChainParams& params,
                                    bool inbound, ServeFn serve) {
  return std::make_shared<Peer>(std::move(socket), params, inbound, std::move(serve));
}

void Peer::Start(MessageQueue& queue, std::function<void()> done) {
  asio::dispatch(strand_, [self = shared_from_this(), &queue, done = std::move(done)]() mutable {
    self->queue_ = &queue;
    self->done_ = std::move(done);
    self->readLoop();
  });
  {
    std::lock_guard lock(sendMu_);
    started_ = true;
  }
  kickWriter();
}

// --- reader ---------------------------------------------------------------

void Peer::armReadDeadline() {
  readTimedOut_ = false;
  readTimer_.expires_after(kReadDeadline);
  readTimer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (ec) return;  // re-armed or cancelled
    self->readTimedOut_ = true;
    boost::system::error_code ignored;
    self->socket_.cancel(ignored);
  });
}

// Reading is buffered: one receive takes whatever has arrived, often many frames,
// and every complete frame in the buffer is handed on before the next receive.
void Peer::readLoop() {
  for (;;) {
    if (quit_) return finishReader();
    const size_t available = readEnd_ - readBegin_;
    if (!frame_) {
      if (available < kFrameHeaderSize) break;
      auto frame = ParseFrameHeader(std::span<const uint8_t, kFrameHeaderSize>(
                                        readBuf_.data() + readBegin_, kFrameHeaderSize),
                                    magic_);
      if (!frame) return readFailed(frame.error());
      frame_ = std::move(*frame);
      readBegin_ += kFrameHeaderSize;
      continue;
    }
    if (available < frame_->Length) break;
    const ByteSpan payload(readBuf_.data() + readBegin_, frame_->Length);
    if (Error err = CheckPayload(*frame_, payload)) return readFailed(err);
    auto msg = std::make_shared<NetMessage>();
    msg->Magic = frame_->Magic;
    msg->Command = std::move(frame_->Command);
    msg->Payload.assign(payload.begin(), payload.end());
    readBegin_ += frame_->Length;
    frame_.reset();
    frameDeadlineArmed_ = false;  // the next frame gets its own deadline
    pending_ = PeerMessage{shared_from_this(), std::move(msg)};
    if (!pushPending()) return;  // parked until the queue has room
  }
  receiveMore();
}

// Makes room for the rest of the frame in progress and waits for more bytes. A
// frame must arrive in full within the read deadline of the first wait for it.
void Peer::receiveMore() {
  const size_t available = readEnd_ - readBegin_;
  if (readBegin_ > 0) {
    std::memmove(readBuf_.data(), readBuf_.data() + readBegin_, available);
    readBegin_ = 0;
    readEnd_ = available;
  }
  // The frame's length passed its limit when its header was parsed.
  const size_t needed = frame_ ? frame_->Length : kFrameHeaderSize;
  if (readBuf_.size() < needed) readBuf_.resize(needed);
  if (readBuf_.size() > kReadBufferSize && !frame_ && available <= kReadBufferSize) {
    readBuf_.resize(kReadBufferSize);  // give back what one large frame needed
    readBuf_.shrink_to_fit();
  }
  if (!frameDeadlineArmed_) {
    armReadDeadline();
    frameDeadlineArmed_ = true;
  }
  socket_.async_read_some(asio::buffer(readBuf_.data() + readEnd_, readBuf_.size() - readEnd_),
                          asio::bind_executor(strand_, [self = shared_from_this()](auto ec, size_t n) {
                            self->onReceived(ec, n);
                          }));
}

Error Peer::ioError(std::string_view words, const boost::system::error_code& ec, size_t read,
                    bool timedOut) const {
  Error cause;
  if (timedOut) {
    cause = errTimeout;
  } else if (ec == asio::error::eof) {
    cause = read == 0 ? errEOF : errUnexpectedEOF;
  } else {
    cause = Error::New(ec.message());
  }
  return util::Wrap(cause, words);
}

void Peer::onReceived(const boost::system::error_code& ec, size_t read) {
  if (ec) {
    // Bytes of the frame in progress that did arrive make an end of stream unexpected.
    const size_t partial = readEnd_ - readBegin_;
    return readFailed(ioError(frame_ ? "read payload" : "read message header", ec, partial,
                              readTimedOut_));
  }
  readEnd_ += read;
  readLoop();
}

// Hands the received message to the server's queue. When the queue is full the
// reader parks and is resumed, on its strand, once there is room.
bool Peer::pushPending() {
  if (quit_) {
    pending_ = {};
    finishReader();
    return false;
  }
  auto resume = [self = shared_from_this()] {
    asio::post(self->strand_, [self] {
      if (self->pushPending()) self->readLoop();
    });
  };
  if (!queue_->TryPush(pending_, resume)) return false;
  pending_ = {};
  return true;
}

void Peer::readFailed(const Error& err) {
  if (!quit_) util::Log("[peer {}] read error: {}", addr_, err.Message());
  Disconnect();
  finishReader();
}

void Peer::finishReader() {
  if (readerDone_) return;
  readerDone_ = true;
  readTimer_.cancel();
  if (done_) done_();
}

// --- writer ---------------------------------------------------------------

void Peer::Send(std::shared_ptr<const NetMessage> msg) {
  {
    std::lock_guard lock(sendMu_);
    if (quit_) return;
    if (sendQueue_.size() < kSendQueueCapacity) {
      sendQueue_.push_back(std::move(msg));
      msg = nullptr;
    }
  }
  if (msg) {
    util::Log("[peer {}] send queue full, dropping {} message", addr_, msg->Command);
    return;
  }
  kickWriter();
}

void Peer::QueueServe(const std::vector<InvVect>& items) {
  size_t dropped = 0;
  {
    std::lock_guard lock(sendMu_);
    if (quit_) return;
    for (const auto& item : items) {
      if (serveBacklog_.size() < kMaxServeBacklog) {
        serveBacklog_.push_back(item);
      } else {
        ++dropped;
      }
    }
  }
  if (dropped > 0) util::Log("[peer {}] serve backlog full, dropping {} requested item(s)", addr_, dropped);
  kickWriter();
}

// Starts the writer on the strand unless it is already running or not started.
void Peer::kickWriter() {
  {
    std::lock_guard lock(sendMu_);
    if (!started_ || writing_ || quit_) return;
    if (sendQueue_.empty() && serveBacklog_.empty()) return;
    writing_ = true;
  }
  asio::post(strand_, [self = shared_from_this()] { self->writeNext(); });
}

// The next message for the wire: queued messages first; when none is waiting, the
// next requested item that this node can serve. Null when there is nothing to write
// (the writer then goes idle).
std::shared_ptr<const NetMessage> Peer::nextToWrite(bool idleWhenNone) {
  for (;;) {
    InvVect item;
    {
      std::lock_guard lock(sendMu_);
      if (quit_) {
        if (idleWhenNone) writing_ = false;
        return nullptr;
      }
      if (!sendQueue_.empty()) {
        auto msg = std::move(sendQueue_.front());
        sendQueue_.pop_front();
        return msg;
      }
      if (serveBacklog_.empty() || !serve_) {
        if (idleWhenNone) writing_ = false;
        return nullptr;
      }
      item = serveBacklog_.front();
      serveBacklog_.pop_front();
    }
    if (auto reply = serve_(item)) return reply;
  }
}

void Peer::Send(std::string_view command, Bytes payload) {
  auto msg = std::make_shared<NetMessage>();
  msg->Command = command;
  msg->Payload = std::move(payload);
  Send(std::move(msg));
}

// Writes the frames waiting now in one go (up to kWriteBatchBytes), in queue order,
// so a burst of small messages costs one system call rather than one each.
void Peer::writeNext() {
  std::shared_ptr<const NetMessage> msg = nextToWrite(true);
  if (!msg) return;
  writeBuf_ = EncodeMessage(magic_, msg->Command, msg->Payload);
  while (writeBuf_.size() < kWriteBatchBytes && (msg = nextToWrite(false))) {
    const Bytes frame = EncodeMessage(magic_, msg->Command, msg->Payload);
    writeBuf_.insert(writeBuf_.end(), frame.begin(), frame.end());
  }
  writeTimedOut_ = false;
  writeTimer_.expires_after(kWriteDeadline);
  writeTimer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    self->writeTimedOut_ = true;
    boost::system::error_code ignored;
    self->socket_.cancel(ignored);
  });
  asio::async_write(socket_, asio::buffer(writeBuf_),
                    asio::bind_executor(strand_, [self = shared_from_this()](auto ec, size_t) {
                      self->onWritten(ec);
                    }));
}

void Peer::onWritten(const boost::system::error_code& ec) {
  writeTimer_.cancel();
  if (!ec) return writeNext();
  if (!quit_) {
    util::Log("[peer {}] write error: {}", addr_,
              writeTimedOut_ ? errTimeout.Message() : ec.message());
  }
  Disconnect();
  std::lock_guard lock(sendMu_);
  writing_ = false;
}

// --- control ----------------------------------------------------------------

void Peer::Disconnect() {
  if (quit_.exchange(true)) return;
  {
    std::lock_guard lock(sendMu_);
    sendQueue_.clear();
    serveBacklog_.clear();
  }
  asio::dispatch(strand_, [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
    self->socket_.close(ignored);
    self->readTimer_.cancel();
    self->writeTimer_.cancel();
  });
}

void Peer::SendVersion(uint32_t ourVersion, uint64_t services, std::string_view userAgent,
                       int32_t startHeight) {
  VersionMsg v;
  v.Version = ourVersion;
  v.Services = services;
  v.Timestamp = static_cast<int64_t>(std::time(nullptr));
  v.AddrRecv = addr_;
  v.UserAgent = userAgent;
  v.StartHeight = startHeight;
  Send(kCmdVersion, v.Encode());
}

void Peer::SendVerAck() { Send(kCmdVerack, {}); }

void Peer::SendPing(uint64_t nonce) { Send(kCmdPing, PingMsg{nonce}.Encode()); }

Peer::Handshake Peer::GetHandshake() const {
  std::lock_guard lock(handshakeMu_);
  return handshake_;
}

void Peer::SetVersion(uint32_t version, uint64_t services, std::string userAgent,
                      int32_t startHeight) {
  std::lock_guard lock(handshakeMu_);
  handshake_ = {version, services, std::move(userAgent), startHeight};
}

}  // namespace crvn::network

/*
 * Accepts inbound connections and dials outbound ones, keeps the connected peers in a map keyed by
 * address, and feeds every peer's received messages into one queue drained by a single message
 * thread. The listener, its accept chain and the ping timer live on the server's strand, while
 * each peer socket gets a strand of its own. Stop sets quit_, closes the listener and the queue
 * and disconnects every peer; the destructor then joins the message thread and the dialling
 * threads.
 */
#include "network/server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <pthread.h>

#include <future>
#include <random>

#include "network/commands.h"
#include "network/host_port.h"
#include "network/inv_msg.h"
#include "util/hex.h"
#include "util/log.h"

namespace crvn::network {

namespace asio = boost::asio;
using boost::asio::ip::tcp;
using util::Error;

namespace {

// How many newest heights BlockLocator lists one by one before it starts doubling the gap between
// entries.
constexpr size_t kLocatorDenseEntries = 10;

Error systemError(const boost::system::error_code& ec) { return Error::New(ec.message()); }

}  // namespace

PeerServer::PeerServer(asio::io_context& ioc, chain::Blockchain& bc, mempool::TxPool& pool,
                       const chain::ChainParams& params)
    : ioc_(ioc),
      bc_(bc),
      pool_(pool),
      params_(params),
      strand_(asio::make_strand(ioc)),
      acceptor_(strand_),
      pingTimer_(strand_) {}

// Stop runs first so quit_ is set and the queue closed before any thread is waited on.
PeerServer::~PeerServer() {
  Stop();
  if (messageTask_.joinable()) messageTask_.join();
  std::lock_guard lock(seedMu_);
  seedTasks_.clear();  // joins the dialling threads
}

int32_t PeerServer::startHeight() const { return static_cast<int32_t>(bc_.BestHeight()); }

Error PeerServer::Start(const std::string& addr) {
  auto listenError = [&](const Error& cause) {
    return util::Wrap(cause, fmt::format("listen on {}", addr));
  };
  auto hostPort = SplitHostPort(addr);
  if (!hostPort) return listenError(hostPort.error());
  boost::system::error_code ec;
  tcp::resolver resolver(ioc_);
  // An empty host listens on every IPv4 interface; only the first resolved endpoint is bound.
  auto endpoints = resolver.resolve(hostPort->Host.empty() ? "0.0.0.0" : hostPort->Host,
                                    hostPort->Port, tcp::resolver::passive, ec);
  if (ec) return listenError(systemError(ec));
  const tcp::endpoint endpoint = endpoints.begin()->endpoint();
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    return listenError(systemError(ec));
  }
  // Read back from the socket, so a requested port of 0 records the port the system chose.
  listenPort_ = acceptor_.local_endpoint(ec).port();
  util::Log("[p2p] listening on {}", addr);
  messageTask_ = std::jthread([this] { messageLoop(); });
  // Accepting and the ping loop start on the strand that Stop's closing step also runs on, so the
  // two never overlap.
  asio::dispatch(strand_, [this] { accept(); });
  asio::dispatch(strand_, [this] { schedulePing(); });
  return {};
}

void PeerServer::Stop() {
  // Only the first Stop sets quit_; the steps after it run on every call.
  std::call_once(stopOnce_, [this] { quit_ = true; });
  // Closing the listener and the timer happens on their strand; the pending accept
  // then fails and the accept task ends without a line.
  asio::dispatch(strand_, [this] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    pingTimer_.cancel();
  });
  msgQueue_.Close();
  std::unique_lock lock(mu_);
  // Disconnect only starts the close; a peer leaves peers_ later, when its done callback calls
  // removePeer.
  for (auto& [addr, peer] : peers_) peer->Disconnect();
}

// --- accepting and dialling -------------------------------------------------

void PeerServer::accept() {
  // Each accepted socket gets a strand of its own, while this completion handler runs on the
  // server's strand.
  acceptor_.async_accept(asio::make_strand(ioc_), asio::bind_executor(strand_, [this](auto ec, tcp::socket s) {
                           onAccepted(ec, std::move(s));
                         }));
}

void PeerServer::onAccepted(const boost::system::error_code& ec, tcp::socket socket) {
  if (ec) {
    // Once Stop has closed the listener, the failed accept ends the chain without a log line; any
    // other error is logged and accepting goes on.
    if (quit_ || !acceptor_.is_open()) return;
    util::Log("[p2p] accept error: {}", ec.message());
    return accept();
  }
  if (quit_) return;
  // PeerCount includes outbound peers, so dialled peers also take up inbound room.
  if (PeerCount() < kMaxInboundPeers) {
    auto peer = Peer::NewPeer(std::move(socket), params_, true, [this](const InvVect& item) { return ServeItem(item); });
    startPeer(peer, "[p2p] inbound peer {} disconnected");
    util::Log("[p2p] accepted inbound peer {}", peer->Addr());
  } else {
    boost::system::error_code remoteEc, ignored;
    const auto remote = socket.remote_endpoint(remoteEc);
    util::Log("[p2p] max peers reached, rejecting {}", remoteEc ? std::string("unknown") : EndpointText(remote));
    socket.close(ignored);
  }
  accept();
}

void PeerServer::startPeer(const std::shared_ptr<Peer>& peer, std::string goneLine) {
  addPeer(peer);
  // Runs once, on the peer's strand, when its reader ends: it erases the peer by address and logs
  // goneLine with it.
  peer->Start(msgQueue_, [this, addr = peer->Addr(), goneLine = std::move(goneLine)] {
    removePeer(addr);
    util::Log(fmt::runtime(goneLine), addr);
  });
}

// Blocks the calling thread on a future until the resolve and connect handlers finish or
// kDialTimeout passes, so the io_context must be run by other threads meanwhile.
util::Result<tcp::socket> PeerServer::dial(const std::string& addr) {
  auto hostPort = SplitHostPort(addr);
  if (!hostPort) return hostPort.error();
  auto socket = std::make_shared<tcp::socket>(asio::make_strand(ioc_));
  auto timer = std::make_shared<asio::steady_timer>(socket->get_executor(), kDialTimeout);
  auto resolver = std::make_shared<tcp::resolver>(socket->get_executor());
  auto result = std::make_shared<std::promise<boost::system::error_code>>();
  auto finished = std::make_shared<bool>(false);
  // Timer, resolver and connect handlers all run on the socket's strand, so finished needs no lock
  // and the promise is set once, by whichever ends first.
  auto finish = [=](boost::system::error_code ec) {
    if (*finished) return;
    *finished = true;
    timer->cancel();
    result->set_value(ec);
  };
  // On expiry, cancelling the resolver and closing the socket makes the pending operation fail,
  // and finish then ignores it.
  timer->async_wait([=](boost::system::error_code ec) {
    if (ec) return;
    boost::system::error_code ignored;
    resolver->cancel();
    socket->close(ignored);
    finish(asio::error::timed_out);
  });
  resolver->async_resolve(hostPort->Host, hostPort->Port, [=](auto ec, tcp::resolver::results_type eps) {
    if (ec) return finish(ec);
    asio::async_connect(*socket, eps, [=](auto connectEc, const tcp::endpoint&) { finish(connectEc); });
  });
  const boost::system::error_code ec = result->get_future().get();
  if (ec) return systemError(ec);
  return std::move(*socket);
}

Error PeerServer::ConnectPeer(const std::string& addr) {
  // A dial that ends after Stop (a seed during shutdown) must not leave a peer behind.
  const Error stopped = Error::New("peer server is stopped");
  // Checked before the dial and again after, because the dial can take up to kDialTimeout and Stop
  // may run in between.
  if (quit_) return util::Wrap(stopped, fmt::format("dial {}", addr));
  auto socket = dial(addr);
  if (!socket) return util::Wrap(socket.error(), fmt::format("dial {}", addr));
  if (quit_) return util::Wrap(stopped, fmt::format("dial {}", addr));
  auto peer = Peer::NewPeer(std::move(*socket), params_, false,
                            [this](const InvVect& item) { return ServeItem(item); });
  startPeer(peer, "[p2p] peer {} disconnected");
  // Only the dialling side sends its version right away; accepted peers send none here.
  peer->SendVersion(kProtocolVersion, kServices, kUserAgent, startHeight());
  util::Log("[p2p] connected to outbound peer {}", addr);
  return {};
}

void PeerServer::ConnectSeeds(const std::vector<std::string>& seeds) {
  std::lock_guard lock(seedMu_);
  for (const auto& seed : seeds) {
    // Each seed is dialled on its own thread, so a slow seed does not hold up the others; failures
    // are only logged.
    seedTasks_.emplace_back([this, seed] {
      if (Error err = ConnectPeer(seed)) util::Log("[p2p] failed to connect to seed {}: {}", seed, err.Message());
    });
  }
}

// --- the peer set -----------------------------------------------------------

void PeerServer::addPeer(const std::shared_ptr<Peer>& peer) {
  std::unique_lock lock(mu_);
  // A second peer at an address already present replaces the first in the map.
  peers_[peer->Addr()] = peer;
}

void PeerServer::removePeer(const std::string& addr) {
  std::unique_lock lock(mu_);
  peers_.erase(addr);
}

size_t PeerServer::PeerCount() const {
  std::shared_lock lock(mu_);
  return peers_.size();
}

std::vector<PeerInfo> PeerServer::GetPeerInfo() const {
  std::shared_lock lock(mu_);
  std::vector<PeerInfo> out;
  out.reserve(peers_.size());
  for (const auto& [addr, peer] : peers_) {
    const auto hs = peer->GetHandshake();
    // The version reported is this node's kProtocolVersion, not the one from the peer's handshake.
    out.push_back({addr, peer->IsInbound(), hs.UserAgent, hs.StartHeight, kProtocolVersion});
  }
  return out;
}

void PeerServer::broadcastExcept(std::string_view command, Bytes payload, const std::string& exceptAddr) {
  auto msg = std::make_shared<NetMessage>();
  msg->Command = command;
  msg->Payload = std::move(payload);
  std::shared_lock lock(mu_);
  for (const auto& [addr, peer] : peers_) {
    // An empty exceptAddr, as broadcast passes, reaches every peer; otherwise only the peer at
    // exceptAddr is skipped, and the one message object is shared by all.
    if (addr != exceptAddr || exceptAddr.empty()) peer->Send(msg);
  }
}

void PeerServer::broadcast(std::string_view command, Bytes payload) {
  broadcastExcept(command, std::move(payload), "");
}

void PeerServer::BroadcastBlock(const primitives::Block& block) {
  const Hash32 hash = block.Header.Hash();
  // The hash is recorded as accepted before the inv goes out, and orphans waiting on this block
  // are connected afterwards.
  NoteAccepted(hash);
  broadcast(kCmdInv, InvMsg{{{InvTypeBlock, hash}}}.Encode());
  util::Log("[p2p] broadcast block {} to {} peers", util::HexEncode(hash), PeerCount());
  ConnectOrphans(hash);
}

void PeerServer::BroadcastTx(const primitives::Transaction& tx) {
  broadcast(kCmdInv, InvMsg{{{InvTypeTx, tx.TxID()}}}.Encode());
}

// Returns null for an unknown type or an item the pool or chain lacks, and the peer's writer then
// moves on to the next requested item.
std::shared_ptr<const NetMessage> PeerServer::ServeItem(const InvVect& item) {
  auto reply = std::make_shared<NetMessage>();
  if (item.Type == InvTypeTx) {
    auto tx = pool_.Get(item.Hash);
    if (!tx) return nullptr;
    reply->Command = kCmdTx;
    reply->Payload = tx->Serialize();
  } else if (item.Type == InvTypeBlock) {
    // The stored encoding is the wire encoding: no need to decode it.
    auto block = bc_.GetBlockBytes(item.Hash);
    if (!block) return nullptr;
    reply->Command = kCmdBlock;
    reply->Payload = std::move(*block);
  } else {
    return nullptr;
  }
  return reply;
}

// At best height 100 the list holds heights 100 down to 91, then 89, 85, 77, 61, 29 and 0, since
// the step doubles once ten hashes are listed. A height with no hash ends the list early.
std::vector<Hash32> PeerServer::BlockLocator() const {
  std::vector<Hash32> hashes;
  uint64_t height = bc_.BestHeight();
  uint64_t step = 1;
  for (;;) {
    auto hash = bc_.GetBlockHashAtHeight(height);
    if (!hash) break;
    hashes.push_back(*hash);
    if (height == 0) break;
    if (hashes.size() >= kLocatorDenseEntries) step *= 2;
    // A step reaching past the bottom clamps to height 0, so genesis is the last entry.
    height = step > height ? 0 : height - step;
  }
  return hashes;
}

// --- tasks ------------------------------------------------------------------

void PeerServer::schedulePing() {
  if (quit_) return;
  pingTimer_.expires_after(kPingInterval);
  pingTimer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || quit_) return;
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    const uint64_t nonce = rng() >> 1;  // non-negative as a signed 64-bit number
    {
      std::shared_lock lock(mu_);
      // Every peer gets the same nonce in one round.
      for (const auto& [addr, peer] : peers_) peer->SendPing(nonce);
    }
    // The next round is armed only after this one's sends; Stop cancels the timer and quit_ keeps
    // it from rearming.
    schedulePing();
  });
}

void PeerServer::messageLoop() {
  pthread_setname_np(pthread_self(), "crvn-p2p-msg");
  // Messages are handled one at a time on this thread; one popped after quit_ is set is dropped
  // unhandled.
  while (auto msg = msgQueue_.Pop()) {
    if (quit_) break;
    handleMessage(*msg);
  }
}

}  // namespace crvn::network

#pragma once
// The node's entry to the peer-to-peer network: the listener, outbound dials, the
// set of connected peers, one message task that handles every received message in
// turn, the keep-alive pings, and broadcasts of new blocks and transactions.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "chain/blockchain.h"
#include "mempool/tx_pool.h"
#include "network/message_queue.h"
#include "network/orphan_blocks.h"
#include "network/peer.h"
#include "network/recent_blocks.h"

namespace crvn::network {

// What getpeerinfo reports of one peer.
struct PeerInfo {
  std::string Addr;
  bool Inbound = false;
  std::string UserAgent;
  int32_t StartHeight = 0;
  uint32_t Version = kProtocolVersion;  // always this node's own protocol version
};

class PeerServer {
 public:
  static constexpr size_t kMaxInboundPeers = 125;
  static constexpr size_t kMessageQueueCapacity = 256;
  static constexpr std::chrono::seconds kDialTimeout{10};
  static constexpr std::chrono::seconds kPingInterval{120};
  // Accepted blocks remembered for block sync: more than the blocks one
  // announcement names, several times over.
  static constexpr size_t kRecentBlocks = 4096;

  // A server with an empty peer set; nothing runs until Start. ioc must be run by
  // at least one thread while the server is used, and must have stopped running
  // before the server is destroyed (peers call back into it).
  PeerServer(boost::asio::io_context& ioc, chain::Blockchain& bc, mempool::TxPool& pool,
             const chain::ChainParams& params);
  // Stops the server and waits for its message task.
  ~PeerServer();
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  // Listens on "host:port" and starts the message, accept and keep-alive tasks.
  // Fails with "listen on %s: %w"; nothing is started then.
  util::Error Start(const std::string& addr);

  // Stops the tasks, closes the listener and disconnects every peer; returns at
  // once and may be called again.
  void Stop();

  // Dials addr (10-second time-out), registers and starts the peer and sends it
  // this node's version. Fails with "dial %s: %w" (also once the server is
  // stopped). Call from outside the io_context's threads.
  util::Error ConnectPeer(const std::string& addr);

  // Dials every address on its own thread and logs the ones that fail; returns at once.
  void ConnectSeeds(const std::vector<std::string>& seeds);

  // Announces a block (and logs it) or a transaction to every peer with an "inv".
  // A block accepted outside the network (mined here, submitted over RPC) also
  // brings in the kept blocks that were waiting for it.
  void BroadcastBlock(const primitives::Block& block);
  void BroadcastTx(const primitives::Transaction& tx);

  // The port the listener is bound to (useful with port 0); 0 before Start.
  uint16_t ListenPort() const { return listenPort_.load(); }

  size_t PeerCount() const;
  std::vector<PeerInfo> GetPeerInfo() const;

  // Block hashes from the tip back to the genesis, dense near the tip: ten
  // consecutive heights, then gaps of 2, 4, 8 and so on; stops early at a failed
  // look-up.
  std::vector<Hash32> BlockLocator() const;

  // The message handler: runs on the message task, one message at a time.
  void handleMessage(const PeerMessage& msg);

  // Sends one message, shared by every peer (never modified), to every peer but
  // the one whose address is exceptAddr (none when empty).
  void broadcast(std::string_view command, Bytes payload);
  void broadcastExcept(std::string_view command, Bytes payload, const std::string& exceptAddr);

  // The reply to one requested item ("tx" from the pool, "block" from the chain),
  // or null when this node does not have it.
  std::shared_ptr<const NetMessage> ServeItem(const InvVect& item);

  // Whether the block was accepted lately (through a peer or a broadcast); a
  // false answer says nothing about older blocks.
  bool AcceptedRecently(const Hash32& hash) const { return recentBlocks_.Contains(hash); }
  // Notes a block accepted by this node.
  void NoteAccepted(const Hash32& hash) { recentBlocks_.Add(hash); }

  chain::Blockchain& Chain() { return bc_; }
  mempool::TxPool& Pool() { return pool_; }
  // Blocks waiting for their parent.
  OrphanBlocks& Orphans() { return orphans_; }

  // Connects the kept blocks that build on parentHash, and theirs in turn, each
  // accepted and announced like a block from a peer; a refused one is logged and
  // dropped.
  void ConnectOrphans(const Hash32& parentHash);

 private:
  void accept();
  void onAccepted(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
  void schedulePing();
  void messageLoop();
  void startPeer(const std::shared_ptr<Peer>& peer, std::string goneLine);
  void addPeer(const std::shared_ptr<Peer>& peer);
  void removePeer(const std::string& addr);
  util::Result<boost::asio::ip::tcp::socket> dial(const std::string& addr);
  int32_t startHeight() const;

  boost::asio::io_context& ioc_;
  chain::Blockchain& bc_;
  mempool::TxPool& pool_;
  const chain::ChainParams& params_;

  mutable std::shared_mutex mu_;  // guards peers_
  std::map<std::string, std::shared_ptr<Peer>> peers_;

  MessageQueue msgQueue_{kMessageQueueCapacity};
  RecentBlocks recentBlocks_{kRecentBlocks};
  OrphanBlocks orphans_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;  // listener and timer
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer pingTimer_;
  std::atomic<bool> quit_{false};
  std::atomic<uint16_t> listenPort_{0};
  std::once_flag stopOnce_;
  std::jthread messageTask_;
  std::vector<std::jthread> seedTasks_;
  std::mutex seedMu_;
};

}  // namespace crvn::network

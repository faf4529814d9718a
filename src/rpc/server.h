#pragma once
// The JSON-RPC server: one call per HTTP POST on a local address, answered by
// the method table (dispatch). HTTP runs on the io_context it is given (the node
// gives it one of its own, apart from the peers'), each connection on its own
// strand.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "chain/blockchain.h"
#include "chain/params.h"
#include "mempool/tx_pool.h"
#include "network/server.h"
#include "rpc/envelope.h"
#include "rpc/miner_handle.h"
#include "rpc/stop_queue.h"

namespace crvn::rpc {

inline constexpr size_t kMaxBodyBytes = 4 * 1024 * 1024;
inline constexpr size_t kMaxHeaderBytes = 1024 * 1024;

// An HTTP request as the handler sees it, and the answer it gives.
struct HttpCall {
  std::string_view Method;  // the HTTP method, e.g. "POST"
  std::string_view Body;    // already cut at kMaxBodyBytes
  bool BodyReadFailed = false;
};
struct HttpAnswer {
  unsigned Status = 200;
  std::string ContentType = "application/json";
  bool NoSniff = false;  // adds "X-Content-Type-Options: nosniff"
  std::string Body;
};

class httpListener;

class Server {
 public:
  // A server that does not listen yet. peerSrv may be null (no peer figures,
  // no announcements); miner may be null until SetMiner. Never fails.
  static std::unique_ptr<Server> NewServer(boost::asio::io_context& io, chain::Blockchain& bc,
                                           mempool::TxPool& pool,
                                           std::shared_ptr<const MinerHandle> miner,
                                           network::PeerServer* peerSrv,
                                           const chain::ChainParams& params);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Publishes the miner for getmininginfo; requests see no miner or all of it.
  void SetMiner(std::shared_ptr<const MinerHandle> miner);

  // Checks addr and starts serving on it; the bind happens on the io_context
  // and its failure is logged as "[rpc] server error: %v". Fails with "invalid
  // RPC address %q: %w" or "RPC server listens only on a local address, not
  // %q" (any host but 127.0.0.1, ::1 and localhost).
  util::Error Start(const std::string& addr);

  // Closes the listener and every open connection; safe to call again.
  void Stop();

  // Where the `stop` method leaves its request for node start-up.
  StopQueue& StopCh() { return stopCh_; }

  // The port bound by Start (useful with port 0); 0 before the bind.
  uint16_t ListenPort() const;

  // Answers one HTTP request; every outcome is an answer, never an error.
  HttpAnswer handleRequest(const HttpCall& call);

  // Runs the named method; -32601 "method not found: %s" for an unknown name.
  Reply dispatch(std::string_view method, const Params& params);

 private:
  Server(boost::asio::io_context& io, chain::Blockchain& bc, mempool::TxPool& pool,
         std::shared_ptr<const MinerHandle> miner, network::PeerServer* peerSrv,
         const chain::ChainParams& params);

  // Method handlers, by group (chain_methods.cpp, pool_methods.cpp,
  // network_methods.cpp, mining_methods.cpp, address_methods.cpp).
  Reply getBlockchainInfo(const Params& p);
  Reply getBlockHash(const Params& p);
  Reply getBlockHeader(const Params& p);
  Reply getBlock(const Params& p);
  Reply getChainTips(const Params& p);
  Reply getRawTransaction(const Params& p);
  Reply sendRawTransaction(const Params& p);
  Reply getMempoolInfo(const Params& p);
  Reply getRawMempool(const Params& p);
  Reply getBlockTemplate(const Params& p);
  Reply submitBlock(const Params& p);
  Reply getNetworkInfo(const Params& p);
  Reply getMiningInfo(const Params& p);
  Reply getPeerInfo(const Params& p);
  Reply stop(const Params& p);
  Reply validateAddress(const Params& p);
  Reply getAddressTransactions(const Params& p);
  Reply getAddressUTXOs(const Params& p);
  Reply getAddressBalance(const Params& p);

  using Handler = Reply (Server::*)(const Params&);
  static Handler findHandler(std::string_view method);

  boost::asio::io_context& io_;
  chain::Blockchain& bc_;
  mempool::TxPool& pool_;
  std::atomic<std::shared_ptr<const MinerHandle>> miner_;
  network::PeerServer* peerSrv_;
  const chain::ChainParams& params_;
  StopQueue stopCh_;
  mutable std::mutex mu_;  // guards httpSrv_
  std::shared_ptr<httpListener> httpSrv_;
};

}  // namespace crvn::rpc

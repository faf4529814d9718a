/*
 * Runs the JSON-RPC server's lifecycle and request path. Start checks the address, installs an
 * httpListener under mu_ and begins serving; Stop and the destructor close whatever listener is
 * installed. Each HTTP request goes through handleRequest, which decodes the body, picks a member
 * handler by method name from a static table, and encodes the reply with the request's id. The
 * miner sits in an atomic shared pointer, so handlers read it without taking mu_.
 */
#include "rpc/server.h"

#include <fmt/format.h>

#include <boost/asio/post.hpp>

#include "network/host_port.h"
#include "rpc/http_listener.h"
#include "util/log.h"
#include "util/quote.h"

namespace crvn::rpc {
using util::Error;

std::unique_ptr<Server> Server::NewServer(boost::asio::io_context& io, chain::Blockchain& bc,
                                          mempool::TxPool& pool,
                                          std::shared_ptr<const MinerHandle> miner,
                                          network::PeerServer* peerSrv,
                                          const chain::ChainParams& params) {
  // The constructor is private, so std::make_unique cannot reach it, while new inside a member
  // can.
  return std::unique_ptr<Server>(new Server(io, bc, pool, std::move(miner), peerSrv, params));
}

Server::Server(boost::asio::io_context& io, chain::Blockchain& bc, mempool::TxPool& pool,
               std::shared_ptr<const MinerHandle> miner, network::PeerServer* peerSrv,
               const chain::ChainParams& params)
    : io_(io), bc_(bc), pool_(pool), miner_(std::move(miner)), peerSrv_(peerSrv), params_(params) {}

// This closes the listener, which was built holding a reference to this server.
Server::~Server() { Stop(); }

// Atomic store: getMiningInfo loads either the old pointer or the new one, whole.
void Server::SetMiner(std::shared_ptr<const MinerHandle> miner) { miner_.store(std::move(miner)); }

Error Server::Start(const std::string& addr) {
  auto hp = network::SplitHostPort(addr);
  if (!hp) return util::Wrap(hp.error(), fmt::format("invalid RPC address {}", util::QuoteText(addr)));
  if (hp->Host != "127.0.0.1" && hp->Host != "::1" && hp->Host != "localhost") {
    return Error::New(fmt::format("RPC server listens only on a local address, not {}",
                                  util::QuoteText(hp->Host)));
  }
  // The listener is installed under mu_ before Serve, so a Stop or ListenPort call made meanwhile
  // can reach it.
  auto listener = std::make_shared<httpListener>(io_, *this);
  {
    std::lock_guard lock(mu_);
    httpSrv_ = listener;
  }
  util::Log("[rpc] JSON-RPC server listening on {}", addr);
  // A bind failure is not seen here; once the address passes the checks, Start returns no error.
  listener->Serve(hp->Host, hp->Port);
  return {};
}

void Server::Stop() {
  std::shared_ptr<httpListener> listener;
  {
    std::lock_guard lock(mu_);
    // The pointer is copied under the lock and closed outside it, so Close never runs while mu_ is
    // held.
    listener = httpSrv_;
  }
  // Before Start, httpSrv_ is null and nothing happens; the pointer is kept afterwards, so a
  // repeated Stop calls Close again.
  if (listener) listener->Close();
}

uint16_t Server::ListenPort() const {
  std::lock_guard lock(mu_);
  return httpSrv_ ? httpSrv_->Port() : 0;
}

HttpAnswer Server::handleRequest(const HttpCall& call) {
  if (call.Method != "POST") {
    // This answer is plain text with nosniff set, not a JSON-RPC error.
    return HttpAnswer{405, "text/plain; charset=utf-8", true, "method not allowed\n"};
  }
  HttpAnswer answer;
  // Body and parse failures answer with the default status 200, carrying a JSON-RPC error with a
  // null id.
  if (call.BodyReadFailed) {
    answer.Body = encodeResponse(nullptr, Reply::Fail(kParseError, "failed to read request body"));
    return answer;
  }
  auto req = decodeRequest(call.Body);
  if (!req) {
    answer.Body = encodeResponse(nullptr, Reply::Fail(kParseError, "failed to parse JSON"));
    return answer;
  }
  // Method failures also travel in a 200 answer, with the request's own id.
  answer.Body = encodeResponse(req->ID, dispatch(req->Method, req->Params));
  return answer;
}

Server::Handler Server::findHandler(std::string_view method) {
  struct Entry {
    std::string_view name;
    Handler handler;
  };
  // The table is built once; lookup is a linear scan by exact, case-sensitive name.
  static constexpr Entry kTable[] = {
      {"getblockchaininfo", &Server::getBlockchainInfo},
      {"getblockhash", &Server::getBlockHash},
      {"getblockheader", &Server::getBlockHeader},
      {"getblock", &Server::getBlock},
      {"getchaintips", &Server::getChainTips},
      {"getrawtransaction", &Server::getRawTransaction},
      {"sendrawtransaction", &Server::sendRawTransaction},
      {"getmempoolinfo", &Server::getMempoolInfo},
      {"getrawmempool", &Server::getRawMempool},
      {"getblocktemplate", &Server::getBlockTemplate},
      {"submitblock", &Server::submitBlock},
      {"getnetworkinfo", &Server::getNetworkInfo},
      {"getmininginfo", &Server::getMiningInfo},
      {"getpeerinfo", &Server::getPeerInfo},
      {"stop", &Server::stop},
      {"validateaddress", &Server::validateAddress},
      {"getaddresstransactions", &Server::getAddressTransactions},
      {"getaddressutxos", &Server::getAddressUTXOs},
      {"getaddressbalance", &Server::getAddressBalance},
  };
  for (const auto& e : kTable) {
    if (e.name == method) return e.handler;
  }
  return nullptr;
}

Reply Server::dispatch(std::string_view method, const Params& params) {
  Handler h = findHandler(method);
  if (!h) return Reply::Fail(kMethodNotFound, fmt::format("method not found: {}", method));
  // The handler is called on this object, and its reply, success or failure, is returned as is.
  return (this->*h)(params);
}

Reply Server::stop(const Params&) {
  // The request travels on its own task, so this answer is written first.
  boost::asio::post(io_, [this] { stopCh_.TrySend(); });
  // The result is a ready-made JSON string literal.
  return Reply::Ok("\"Corvane node stopping.\"");
}

}  // namespace crvn::rpc

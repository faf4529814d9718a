// Network state: getnetworkinfo, getpeerinfo.
#include "network/peer.h"
#include "rpc/server.h"

namespace crvn::rpc {

Reply Server::getNetworkInfo(const Params&) {
  std::string out;
  util::JSONWriter w(out);
  // Members are written in ascending name order, the order JSONValue keeps for parsed objects.
  w.BeginObject();
  // Without a peer server (null peerSrv_) the count is 0 rather than a failure.
  w.Member("connections", uint64_t{peerSrv_ ? peerSrv_->PeerCount() : 0});
  // Fixed figures, not read from the pool; relayfee below gives the same 0.00001.
  w.Member("incrementalfee", 0.00001);
  w.Key("localaddresses").BeginArray().EndArray();
  w.Key("networks").BeginArray().EndArray();
  w.Member("protocolversion", uint64_t{network::kProtocolVersion});
  w.Member("relayfee", 0.00001);
  w.Member("subversion", network::kUserAgent);
  // The same value as protocolversion.
  w.Member("version", uint64_t{network::kProtocolVersion});
  w.Member("warnings", std::string_view());
  w.EndObject();
  return Reply::Ok(std::move(out));
}

Reply Server::getPeerInfo(const Params&) {
  std::string out;
  util::JSONWriter w(out);
  w.BeginArray();
  // With no peer server the reply is an empty array, never a failure.
  if (peerSrv_) {
    for (const auto& peer : peerSrv_->GetPeerInfo()) {
      w.BeginObject();
      w.Member("addr", peer.Addr);
      w.Member("inbound", peer.Inbound);
      w.Member("startheight", int64_t{peer.StartHeight});
      w.Member("useragent", peer.UserAgent);
      w.Member("version", uint64_t{peer.Version});
      w.EndObject();
    }
  }
  w.EndArray();
  return Reply::Ok(std::move(out));
}

}  // namespace crvn::rpc

// The reactions to every received message: the version handshake, pings, the
// announcement and fetching of blocks and transactions, their relay, and block
// sync. All of them run on the server's single message task, one at a time.
#include <fmt/format.h>

#include "consensus/difficulty.h"
#include "network/commands.h"
#include "network/getblocks_msg.h"
#include "network/headers_msg.h"
#include "network/inv_msg.h"
#include "network/ping_msg.h"
#include "network/server.h"
#include "network/tx_block_msg.h"
#include "network/version_msg.h"
#include "util/hex.h"
#include "util/log.h"
#include "util/quote.h"
#include "storage/db.h"

#include <algorithm>
#include <chrono>

namespace crvn::network {

using util::HexEncode;
using util::Log;

namespace {

// The most block hashes one "inv" answers a "getblocks" with.
constexpr size_t kMaxBlocksPerInv = 500;
// Blocks requested from one peer and not yet arrived, at most: inside the 64
// messages a peer's send queue holds, with room left for its other messages, so
// even a peer that answers a "getdata" only as far as that queue has room drops
// no reply.
constexpr size_t kBlocksInFlight = 48;
// The window is topped up once this many requested blocks have arrived, so one
// "getdata" (and one wake-up of the writer) covers many blocks.
constexpr size_t kRefillBatch = 24;
// The next stretch of the peer's chain is asked for once no more than this many
// announced blocks are left to request: a few window-fulls of work, enough to
// cover the peer's answer on a loaded machine.
constexpr size_t kNextStretchLead = 2 * kBlocksInFlight;
// An unanswered "getblocks" (a level peer sends nothing back) is given up after this.
constexpr auto kGetBlocksTimeout = std::chrono::seconds(30);
// While catching up, progress is logged at most this often.
constexpr auto kProgressInterval = std::chrono::seconds(5);

// Asks the peer for the blocks after our tip, or after `after` (a block the peer
// announced that we have not fetched yet), unless a request is outstanding.
void requestBlocks(PeerServer& server, Peer& peer, const std::optional<Hash32>& after = std::nullopt) {
  auto& sync = peer.Sync();
  const auto now = SyncState::Clock::now();
  if (sync.getBlocksSentAt && now - *sync.getBlocksSentAt < kGetBlocksTimeout) return;
  sync.getBlocksSentAt = now;
  GetBlocksMsg msg;
  if (after) msg.BlockLocator.push_back(*after);
  for (const Hash32& hash : server.BlockLocator()) msg.BlockLocator.push_back(hash);
  peer.Send(kCmdGetBlocks, msg.Encode());
}

// When few announced blocks are left to request, asks for the stretch after the
// last of them, so the next announcement arrives while the requested blocks are
// still coming in instead of after them.
void requestNextStretch(PeerServer& server, Peer& peer) {
  auto& sync = peer.Sync();
  if (sync.toFetch.size() > kNextStretchLead || !sync.moreAfter) return;
  requestBlocks(server, peer, sync.moreAfter);
  sync.moreAfter.reset();
}

// Requests announced blocks until the window is full.
void fillWindow(PeerServer& server, Peer& peer) {
  auto& sync = peer.Sync();
  if (!sync.inFlight.empty() && sync.inFlight.size() + kRefillBatch > kBlocksInFlight) return;
  InvMsg request;
  while (sync.inFlight.size() < kBlocksInFlight && !sync.toFetch.empty()) {
    const Hash32 hash = sync.toFetch.front();
    sync.toFetch.pop_front();
    // Announced blocks were checked against the store when announced; one that
    // has arrived since is among the recently accepted ones.
    if (sync.inFlight.contains(hash) || server.AcceptedRecently(hash)) continue;
    sync.inFlight.insert(hash);
    request.Items.push_back({InvTypeBlock, hash});
  }
  if (!request.Items.empty()) peer.Send(kCmdGetData, request.Encode());
  requestNextStretch(server, peer);
}

// After a block from the peer: keep the window full, and when every announced block
// is in while the peer is still ahead, ask for the next stretch of its chain.
void continueSync(PeerServer& server, Peer& peer) {
  fillWindow(server, peer);
  auto& sync = peer.Sync();
  if (!sync.syncing || !sync.toFetch.empty() || !sync.inFlight.empty()) return;
  if (server.Chain().BestHeight() < sync.peerHeight) {
    requestBlocks(server, peer);
  } else {
    sync.syncing = false;
  }
}

void reportProgress(PeerServer& server, Peer& peer) {
  auto& sync = peer.Sync();
  ++sync.blocksSinceReport;
  const auto now = SyncState::Clock::now();
  const auto elapsed = std::chrono::duration<double>(now - sync.progressSince).count();
  if (!sync.syncing || elapsed < std::chrono::duration<double>(kProgressInterval).count()) return;
  Log("[p2p] sync from {}: height={} peer height={} ({:.1f} blocks/s)", peer.Addr(),
      server.Chain().BestHeight(), sync.peerHeight, sync.blocksSinceReport / elapsed);
  sync.progressSince = now;
  sync.blocksSinceReport = 0;
}

// A block whose parent is unknown: its rejection names the missing parent.
bool parentUnknown(const util::Error& err) {
  return err.Message().starts_with("get previous header: ") && util::Is(err, storage::ErrNotFound);
}

void handleVersion(PeerServer& server, Peer& peer, ByteSpan payload) {
  auto version = DecodeVersionMsg(payload);
  if (!version) {
    Log("[p2p] invalid version msg from {}: {}", peer.Addr(), version.error().Message());
    peer.Disconnect();
    return;
  }
  peer.SetVersion(version->Version, version->Services, version->UserAgent, version->StartHeight);
  Log("[p2p] version from {}: agent={} height={}", peer.Addr(), version->UserAgent, version->StartHeight);
  peer.SendVerAck();
  auto& bc = server.Chain();
  if (peer.IsInbound()) {
    peer.SendVersion(kProtocolVersion, kServices, kUserAgent, static_cast<int32_t>(bc.BestHeight()));
  }
  // The start height is widened as a signed number and compared unsigned, so a
  // negative start height counts as higher than any height.
  const uint64_t ours = bc.BestHeight();
  const uint64_t theirs = static_cast<uint64_t>(static_cast<int64_t>(version->StartHeight));
  if (ours < theirs) {
    auto& sync = peer.Sync();
    sync.peerHeight = std::max(sync.peerHeight, theirs);
    sync.syncing = true;
    sync.getBlocksSentAt.reset();  // a new handshake always asks
    requestBlocks(server, peer);
    Log("[p2p] requesting sync from {} (peer height={}, ours={})", peer.Addr(), version->StartHeight, ours);
  }
}

void handlePing(Peer& peer, ByteSpan payload) {
  auto ping = DecodePingMsg(payload);
  if (!ping) return;
  peer.Send(kCmdPong, PongMsg{ping->Nonce}.Encode());
}

void handleInv(PeerServer& server, Peer& peer, ByteSpan payload) {
  auto inv = DecodeInvMsg(payload);
  if (!inv) {
    Log("[p2p] invalid inv from {}: {}", peer.Addr(), inv.error().Message());
    return;
  }
  auto& sync = peer.Sync();
  sync.getBlocksSentAt.reset();  // this may be the answer to our "getblocks"
  InvMsg wantedTxs;
  size_t blocks = 0;
  const Hash32* lastBlock = nullptr;
  for (const auto& item : inv->Items) {
    if (item.Type == InvTypeTx && !server.Pool().Has(item.Hash)) wantedTxs.Items.push_back(item);
    if (item.Type == InvTypeBlock) {
      ++blocks;
      lastBlock = &item.Hash;
      if (!server.Chain().HasBlock(item.Hash)) sync.toFetch.push_back(item.Hash);
    }
  }
  // A full answer means the peer has more after it.
  if (blocks >= kMaxBlocksPerInv) {
    sync.peerHeight = std::max(sync.peerHeight, server.Chain().BestHeight() + blocks + 1);
    sync.syncing = true;
    sync.moreAfter = *lastBlock;
  }
  if (!wantedTxs.Items.empty()) peer.Send(kCmdGetData, wantedTxs.Encode());
  fillWindow(server, peer);
}

// Requested items are served as the peer's connection drains, none dropped.
void handleGetData(PeerServer&, Peer& peer, ByteSpan payload) {
  auto inv = DecodeInvMsg(payload);
  if (!inv) return;
  peer.QueueServe(inv->Items);
}

// What follows a block's acceptance from a peer: its transactions leave the pool
// once it is on the main chain (a side block confirms nothing yet), and it is
// announced to the other peers.
void announceAccepted(PeerServer& server, const primitives::Block& block, const Hash32& hash,
                      const std::string& from) {
  server.NoteAccepted(hash);
  if (server.Chain().IsOnMainChain(hash)) server.Pool().RemoveBlock(block);
  Log("[p2p] accepted block {} height={} from {}", HexEncode(hash), block.Header.Height, from);
  server.broadcastExcept(kCmdInv, InvMsg{{{InvTypeBlock, hash}}}.Encode(), from);
}

}  // namespace

// Connects the kept blocks waiting for parentHash, then those waiting for them.
void PeerServer::ConnectOrphans(const Hash32& parentHash) {
  std::vector<Hash32> parents{parentHash};
  while (!parents.empty()) {
    const Hash32 parent = parents.back();
    parents.pop_back();
    for (auto& orphan : orphans_.TakeChildren(parent)) {
      const Hash32 hash = orphan.Block.Header.Hash();
      if (util::Error err = bc_.ProcessBlock(orphan.Block)) {
        Log("[p2p] rejected block {} from {}: {}", HexEncode(hash), orphan.From, err.Message());
        continue;
      }
      announceAccepted(*this, orphan.Block, hash, orphan.From);
      parents.push_back(hash);
    }
  }
}

namespace {

void handleBlock(PeerServer& server, Peer& peer, ByteSpan payload) {
  auto msg = DecodeBlockMsg(payload);
  if (!msg) {
    Log("[p2p] invalid block from {}: {}", peer.Addr(), msg.error().Message());
    return;
  }
  auto& block = msg->Block;
  const Hash32 hash = block.Header.Hash();
  auto& sync = peer.Sync();
  sync.inFlight.erase(hash);
  if (util::Error err = server.Chain().ProcessBlock(block)) {
    Log("[p2p] rejected block {} from {}: {}", HexEncode(hash), peer.Addr(), err.Message());
    // Keep it for when its parent arrives, and fetch the missing ancestors: the
    // peer's chain is longer than ours.
    if (parentUnknown(err)) {
      sync.peerHeight = std::max(sync.peerHeight, block.Header.Height);
      if (consensus::HashMeetsDifficulty(hash, block.Header.Bits)) {
        server.Orphans().Add({std::move(block), peer.Addr(), payload.size()});
      }
      sync.syncing = true;
      if (sync.toFetch.empty() && sync.inFlight.empty()) requestBlocks(server, peer);
    }
    continueSync(server, peer);
    return;
  }
  announceAccepted(server, block, hash, peer.Addr());
  server.ConnectOrphans(hash);
  sync.peerHeight = std::max(sync.peerHeight, block.Header.Height);
  reportProgress(server, peer);
  continueSync(server, peer);
}

void handleTx(PeerServer& server, Peer& peer, ByteSpan payload) {
  auto msg = DecodeTxMsg(payload);
  if (!msg) return;
  if (server.Pool().Add(msg->Tx)) return;
  const Hash32 txid = msg->Tx->TxID();
  Log("[p2p] accepted tx {} from {}", HexEncode(txid), peer.Addr());
  server.broadcastExcept(kCmdInv, InvMsg{{{InvTypeTx, txid}}}.Encode(), peer.Addr());
}

void handleGetBlocks(PeerServer& server, Peer& peer, ByteSpan payload) {
  auto msg = DecodeGetBlocksMsg(payload);
  if (!msg) return;
  auto& bc = server.Chain();
  uint64_t start = 0;
  for (const auto& hash : msg->BlockLocator) {
    if (auto header = bc.GetBlockHeader(hash)) {
      start = header->Height;
      break;
    }
  }
  const uint64_t end = bc.BestHeight();
  InvMsg inv;
  for (uint64_t h = start + 1; h <= end && inv.Items.size() < kMaxBlocksPerInv; ++h) {
    auto hash = bc.GetBlockHashAtHeight(h);
    if (!hash) break;
    inv.Items.push_back({InvTypeBlock, *hash});
    if (*hash == msg->StopHash) break;
  }
  if (!inv.Items.empty()) peer.Send(kCmdInv, inv.Encode());
}

void handleHeaders(PeerServer& server, Peer& peer, ByteSpan payload) {
  auto msg = DecodeHeadersMsg(payload);
  if (!msg) {
    Log("[p2p] invalid headers from {}: {}", peer.Addr(), msg.error().Message());
    return;
  }
  InvMsg wanted;
  for (const auto& header : msg->Headers) {
    const Hash32 hash = header.Hash();
    if (server.Chain().HasBlock(hash)) continue;
    if (!consensus::HashMeetsDifficulty(hash, header.Bits)) {
      Log("[p2p] headers: invalid PoW in header {} from {}, disconnecting", HexEncode(hash), peer.Addr());
      peer.Disconnect();
      return;
    }
    wanted.Items.push_back({InvTypeBlock, hash});
  }
  if (wanted.Items.empty()) return;
  peer.Send(kCmdGetData, wanted.Encode());
  Log("[p2p] requested {} block(s) after headers from {}", wanted.Items.size(), peer.Addr());
}

}  // namespace

void PeerServer::handleMessage(const PeerMessage& msg) {
  Peer& peer = *msg.Peer;
  const std::string& command = msg.Message->Command;
  const ByteSpan payload = msg.Message->Payload;
  if (command == kCmdVersion) return handleVersion(*this, peer, payload);
  if (command == kCmdVerack) return Log("[p2p] verack from {}", peer.Addr());
  if (command == kCmdPing) return handlePing(peer, payload);
  if (command == kCmdPong) return;
  if (command == kCmdInv) return handleInv(*this, peer, payload);
  if (command == kCmdGetData) return handleGetData(*this, peer, payload);
  if (command == kCmdBlock) return handleBlock(*this, peer, payload);
  if (command == kCmdTx) return handleTx(*this, peer, payload);
  if (command == kCmdGetBlocks) return handleGetBlocks(*this, peer, payload);
  if (command == kCmdHeaders) return handleHeaders(*this, peer, payload);
  Log("[p2p] unknown message command {} from {}", util::QuoteText(command), peer.Addr());
}

}  // namespace crvn::network

// The node's reactions to each message, seen from a raw peer on a loopback socket:
// what it answers, what it logs, what it relays to its other peers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "network/getblocks_msg.h"
#include "network/headers_msg.h"
#include "network/inv_msg.h"
#include "network/message_errors.h"
#include "network/version_msg.h"
#include "consensus/difficulty.h"
#include "raw_peer.h"
#include "util/hex.h"

namespace crvn::network {
namespace {

using chain::testutil::BlockRecipe;
using chain::testutil::ChainHarness;
using chain::testutil::TempDir;
using testutil::countOf;
using testutil::LogCapture;
using testutil::RawPeer;
using util::HexEncode;
using namespace std::chrono_literals;

InvVect blockItem(const Hash32& hash) { return {InvTypeBlock, hash}; }
InvVect txItem(const Hash32& hash) { return {InvTypeTx, hash}; }
Bytes invPayload(std::vector<InvVect> items) { return InvMsg{std::move(items)}.Encode(); }

Hash32 fakeHash(uint8_t fill) {
  Hash32 h;
  h.fill(fill);
  return h;
}

// The items of an "inv" or "getdata" the node sent; a test failure when it does not decode.
std::vector<InvVect> itemsOf(const NetMessage& msg) {
  auto inv = DecodeInvMsg(msg.Payload);
  EXPECT_TRUE(inv.ok()) << msg.Command;
  return inv ? inv->Items : std::vector<InvVect>{};
}

// Reads the node's messages until its "getblocks", handing the items of each
// "getdata" before it to onGetData; nullopt, with a test failure, on a read error
// or any other message.
std::optional<GetBlocksMsg> readUntilGetBlocks(testutil::RawPeer& peer,
                                               const std::function<void(const std::vector<InvVect>&)>& onGetData) {
  for (;;) {
    auto msg = peer.Read();
    if (!msg) {
      ADD_FAILURE() << msg.error().Message();
      return std::nullopt;
    }
    if (msg->Command == kCmdGetBlocks) {
      auto request = DecodeGetBlocksMsg(msg->Payload);
      EXPECT_TRUE(request.ok()) << "undecodable getblocks";
      if (!request) return std::nullopt;
      return *request;
    }
    if (msg->Command != kCmdGetData) {
      ADD_FAILURE() << "unexpected " << msg->Command;
      return std::nullopt;
    }
    onGetData(itemsOf(*msg));
  }
}

// Another node's chain, for blocks and headers the node under test does not store.
// With the same miner, its blocks equal the node's own up to the node's height
// unless an extra nonce sets them apart.
struct OtherChain {
  TempDir dir;
  ChainHarness harness{chain::TestNetParams(), dir.Path()};

  Hash32 HashAt(uint64_t h) { return *harness.Chain().GetBlockHashAtHeight(h); }
  primitives::Block BlockAt(uint64_t h) { return *harness.Chain().GetBlock(HashAt(h)); }
  // The inv items of heights 1 to count, lowest first.
  std::vector<InvVect> ItemsUpTo(int count) {
    std::vector<InvVect> items;
    for (int h = 1; h <= count; ++h) items.push_back(blockItem(HashAt(h)));
    return items;
  }
};

class HandlerTest : public testutil::LoopbackNode {
 protected:
  // A transaction of valid form that spends the node's first coinbase.
  primitives::TxRef SomeTx(int64_t value = 1000) {
    return harness_.Spend(harness_.Miner(), {harness_.CoinbaseCoin(1)}, {{value, harness_.Miner().script}});
  }
};

// --- version ------------------------------------------------------------------

Bytes versionPayload(std::string userAgent, int32_t startHeight) {
  VersionMsg v;
  v.Version = kProtocolVersion;
  v.UserAgent = std::move(userAgent);
  v.StartHeight = startHeight;
  return v.Encode();
}

TEST_F(HandlerTest, VersionIsAnsweredAndAHigherPeerIsAskedForBlocks) {
  ASSERT_FALSE(harness_.MineEmpty(3));
  struct Case {
    int32_t peerHeight;
    bool asksForBlocks;
  };
  // A negative start height is read as a huge unsigned one: higher than ours.
  const std::vector<Case> cases = {{3, false}, {2, false}, {4, true}, {-1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peerHeight);
    auto peer = Connect();
    LogCapture log;
    peer->Send(kCmdVersion, versionPayload("/test:1/", c.peerHeight));
    auto got = peer->Barrier();
    ASSERT_TRUE(got.ok()) << got.error().Message();
    ASSERT_EQ(got->size(), c.asksForBlocks ? 3u : 2u) << testing::PrintToString(testutil::commandsOf(*got));

    EXPECT_EQ((*got)[0].Command, kCmdVerack);
    EXPECT_TRUE((*got)[0].Payload.empty());
    // The peer is inbound, so our own version follows.
    ASSERT_EQ((*got)[1].Command, kCmdVersion);
    auto ours = DecodeVersionMsg((*got)[1].Payload);
    ASSERT_TRUE(ours.ok());
    EXPECT_EQ(ours->Version, kProtocolVersion);
    EXPECT_EQ(ours->Services, 0u);
    EXPECT_EQ(ours->UserAgent, "/Corvaned:0.1.0/");
    EXPECT_EQ(ours->StartHeight, 3);
    EXPECT_EQ(ours->AddrRecv, peer->Addr());
    EXPECT_EQ(ours->AddrFrom, "");
    EXPECT_EQ(ours->Nonce, 0u);

    const std::string syncLine = fmt::format("[p2p] requesting sync from {} (peer height={}, ours=3)",
                                             peer->Addr(), c.peerHeight);
    if (c.asksForBlocks) {
      ASSERT_EQ((*got)[2].Command, kCmdGetBlocks);
      auto request = DecodeGetBlocksMsg((*got)[2].Payload);
      ASSERT_TRUE(request.ok());
      EXPECT_EQ(request->BlockLocator, server_->BlockLocator());
      EXPECT_EQ(request->StopHash, Hash32{});
      EXPECT_EQ(countOf(log.Text(), syncLine), 1u) << log.Text();
    } else {
      EXPECT_EQ(countOf(log.Text(), "requesting sync"), 0u) << log.Text();
    }
    EXPECT_EQ(countOf(log.Text(), fmt::format("[p2p] version from {}: agent=/test:1/ height={}",
                                              peer->Addr(), c.peerHeight)),
              1u)
        << log.Text();
  }
}

TEST_F(HandlerTest, SecondVersionIsHandledAgainAndOverwritesTheHandshake) {
  auto peer = Connect();
  peer->Send(kCmdVersion, versionPayload("/first/", 0));
  peer->Send(kCmdVersion, versionPayload("/second/", -5));
  auto got = peer->Barrier();
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(std::ranges::count(testutil::commandsOf(*got), "verack"), 2);

  auto info = server_->GetPeerInfo();
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].Addr, peer->Addr());
  EXPECT_EQ(info[0].UserAgent, "/second/");
  EXPECT_EQ(info[0].StartHeight, -5);
}

TEST_F(HandlerTest, UndecodableVersionDisconnects) {
  auto peer = Connect();
  LogCapture log;
  peer->Send(kCmdVersion, Bytes(5, 0));
  EXPECT_TRUE(peer->WaitClosed());
  EXPECT_TRUE(testutil::eventually([&] { return server_->PeerCount() == 0; }));
  EXPECT_EQ(countOf(log.Text(), fmt::format("[p2p] invalid version msg from {}: {}\n", peer->Addr(),
                                            errVersionMsgTooShort.Message())),
            1u)
      << log.Text();
}

// --- ping and unknown commands --------------------------------------------------

TEST_F(HandlerTest, PingIsAnsweredWithItsFirstEightBytes) {
  struct Case {
    Bytes payload;
    std::optional<Bytes> pong;
  };
  const std::vector<Case> cases = {
      {Bytes{1, 2, 3, 4, 5, 6, 7}, std::nullopt},
      {Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
  };
  auto peer = Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.size());
    peer->Send(kCmdPing, c.payload);
    auto got = peer->Barrier();
    ASSERT_TRUE(got.ok()) << got.error().Message();
    ASSERT_EQ(got->size(), c.pong ? 1u : 0u);
    if (c.pong) {
      EXPECT_EQ((*got)[0].Command, kCmdPong);
      EXPECT_EQ((*got)[0].Payload, *c.pong);
    }
  }
}

TEST_F(HandlerTest, UnknownCommandIsLoggedQuoted) {
  auto peer = Connect();
  for (const std::string command : {"xyz", "Ping"}) {  // names match case-sensitively
    LogCapture log;
    peer->Send(command, Bytes{1, 2});
    auto got = peer->Barrier();
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_TRUE(got->empty());
    EXPECT_EQ(countOf(log.Text(), fmt::format("[p2p] unknown message command \"{}\" from {}\n", command,
                                              peer->Addr())),
              1u)
        << log.Text();
  }
}

// --- inv ------------------------------------------------------------------------

TEST_F(HandlerTest, InvRequestsOnlyTransactionsTheNodeLacks) {
  ASSERT_FALSE(harness_.MineEmpty(1));
  auto pooled = SomeTx();
  ASSERT_FALSE(pool_->Add(pooled));
  const Hash32 unknownTx = fakeHash(0x71);
  struct Case {
    std::string name;
    std::vector<InvVect> announced;
    std::vector<InvVect> requested;  // empty: no "getdata" at all
  };
  const std::vector<Case> cases = {
      {"stored block and pooled tx", {blockItem(HashAt(1)), txItem(pooled->TxID())}, {}},
      {"unknown tx among known items and another type",
       {txItem(pooled->TxID()), {3, fakeHash(0x33)}, txItem(unknownTx), blockItem(HashAt(0))},
       {txItem(unknownTx)}},
  };
  auto peer = Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer->Send(kCmdInv, invPayload(c.announced));
    auto got = peer->Barrier();
    ASSERT_TRUE(got.ok()) << got.error().Message();
    ASSERT_EQ(got->size(), c.requested.empty() ? 0u : 1u);
    if (c.requested.empty()) continue;
    EXPECT_EQ((*got)[0].Command, kCmdGetData);
    EXPECT_EQ(itemsOf((*got)[0]), c.requested);
  }
}

TEST_F(HandlerTest, UndecodableInvIsLoggedAndThePeerStays) {
  auto peer = Connect();
  LogCapture log;
  peer->Send(kCmdInv, Bytes{5, 1, 0, 0});  // five items announced, a few bytes sent
  auto got = peer->Barrier();
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_TRUE(got->empty());
  EXPECT_EQ(countOf(log.Text(), fmt::format("[p2p] invalid inv from {}: {}\n", peer->Addr(),
                                            errInvMsgTruncated.Message())),
            1u)
      << log.Text();
  EXPECT_EQ(server_->PeerCount(), 1u);
}

// A peer that claims a longer chain announces its blocks: the node asks for 48 at
// first, tops the window up 24 at a time, and asks for the next stretch once all
// are in while the peer is still ahead.
TEST_F(HandlerTest, AnnouncedBlocksAreFetchedThroughAWindowOfFortyEight) {
  constexpr int kBlocks = 80;
  constexpr size_t kWindow = 48;
  constexpr size_t kRefill = 24;
  OtherChain other;
  ASSERT_FALSE(other.harness.MineEmpty(kBlocks));
  const std::vector<InvVect> announced = other.ItemsUpTo(kBlocks);

  auto peer = Connect();
  peer->Send(kCmdVersion, versionPayload("/ahead/", kBlocks + 5));
  auto handshake = peer->Barrier();
  ASSERT_TRUE(handshake.ok()) << handshake.error().Message();
  ASSERT_EQ(testutil::commandsOf(*handshake), (std::vector<std::string>{"verack", "version", "getblocks"}));

  peer->Send(kCmdInv, invPayload(announced));
  auto first = peer->Barrier();
  ASSERT_TRUE(first.ok()) << first.error().Message();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(itemsOf((*first)[0]), std::vector<InvVect>(announced.begin(), announced.begin() + kWindow));

  // Fewer than a refill's worth in: nothing more is asked for yet.
  for (size_t h = 1; h < kRefill; ++h) peer->Send(kCmdBlock, other.BlockAt(h).Serialize());
  auto quiet = peer->Barrier();
  ASSERT_TRUE(quiet.ok()) << quiet.error().Message();
  EXPECT_TRUE(quiet->empty());

  // A refill's worth in: the window is topped up in one request.
  peer->Send(kCmdBlock, other.BlockAt(kRefill).Serialize());
  auto next = peer->Barrier();
  ASSERT_TRUE(next.ok()) << next.error().Message();
  ASSERT_EQ(next->size(), 1u);
  EXPECT_EQ(itemsOf((*next)[0]),
            std::vector<InvVect>(announced.begin() + kWindow, announced.begin() + kWindow + kRefill));

  // The rest, each as it is asked for; the node ends with a "getblocks" from its new tip.
  for (size_t h = kRefill + 1; h <= kWindow + kRefill; ++h) peer->Send(kCmdBlock, other.BlockAt(h).Serialize());
  std::vector<InvVect> laterRequests;
  const auto nextStretch = readUntilGetBlocks(*peer, [&](const std::vector<InvVect>& items) {
    for (const auto& item : items) {
      laterRequests.push_back(item);
      auto block = other.harness.Chain().GetBlock(item.Hash);
      ASSERT_TRUE(block.ok()) << "asked for a block never announced";
      peer->Send(kCmdBlock, block->Serialize());
    }
  });
  ASSERT_TRUE(nextStretch.has_value());
  EXPECT_EQ(laterRequests, std::vector<InvVect>(announced.begin() + kWindow + kRefill, announced.end()));
  EXPECT_EQ(harness_.Chain().BestHash(), other.HashAt(kBlocks));
  ASSERT_FALSE(nextStretch->BlockLocator.empty());
  EXPECT_EQ(nextStretch->BlockLocator.front(), other.HashAt(kBlocks));
}

// A full announcement (500 blocks) means the peer has more: the node asks for the
// next stretch, after the last announced block, while blocks of this one are still
// to be requested, so the answer is there before the window runs dry.
TEST_F(HandlerTest, NextStretchIsRequestedBeforeTheLastBlocksAreRequested) {
  constexpr int kStretch = 500;
  constexpr size_t kLead = 96;  // two windows' worth
  OtherChain other;
  ASSERT_FALSE(other.harness.MineEmpty(kStretch));
  const std::vector<InvVect> announced = other.ItemsUpTo(kStretch);

  auto peer = Connect();
  peer->Send(kCmdVersion, versionPayload("/ahead/", kStretch + 100));
  ASSERT_TRUE(peer->Barrier().ok());
  peer->Send(kCmdInv, invPayload(announced));

  size_t requested = 0, delivered = 0;
  const auto nextStretch = readUntilGetBlocks(*peer, [&](const std::vector<InvVect>& items) {
    for (const auto& item : items) {
      ASSERT_LT(requested, announced.size());
      ASSERT_EQ(item, announced[requested]);
      ++requested;
    }
    // Deliver only part of what was asked for, so some stay in flight.
    while (delivered + 24 < requested) peer->Send(kCmdBlock, other.BlockAt(++delivered).Serialize());
  });
  ASSERT_TRUE(nextStretch.has_value());
  EXPECT_LT(requested, static_cast<size_t>(kStretch));
  EXPECT_GE(requested + kLead, static_cast<size_t>(kStretch));
  ASSERT_FALSE(nextStretch->BlockLocator.empty());
  EXPECT_EQ(nextStretch->BlockLocator.front(), announced.back().Hash);
}

// Announced blocks that arrive through another peer before they are asked for are
// not asked for again.
TEST_F(HandlerTest, BlocksAcceptedFromAnotherPeerAreNotRequested) {
  constexpr int kBlocks = 60;
  OtherChain other;
  ASSERT_FALSE(other.harness.MineEmpty(kBlocks));
  const std::vector<InvVect> announced = other.ItemsUpTo(kBlocks);

  auto announcer = Connect();
  announcer->Send(kCmdVersion, versionPayload("/ahead/", kBlocks));
  ASSERT_TRUE(announcer->Barrier().ok());
  announcer->Send(kCmdInv, invPayload(announced));
  auto window = announcer->Barrier();
  ASSERT_TRUE(window.ok()) << window.error().Message();
  ASSERT_EQ(window->size(), 1u);
  ASSERT_EQ(itemsOf((*window)[0]).size(), 48u);

  // Another peer delivers heights 1 to 52 unasked.
  auto courier = Connect();
  for (int h = 1; h <= 52; ++h) courier->Send(kCmdBlock, other.BlockAt(h).Serialize());
  ASSERT_TRUE(courier->Barrier().ok());
  ASSERT_EQ(harness_.Chain().BestHeight(), 52u);

  // The announcer's first blocks arrive too late; the refill skips 49 to 52. (The
  // announcer also hears of the other peer's blocks, relayed in "inv"s.)
  for (int h = 1; h <= 24; ++h) announcer->Send(kCmdBlock, other.BlockAt(h).Serialize());
  auto later = announcer->Barrier();
  ASSERT_TRUE(later.ok()) << later.error().Message();
  std::vector<std::vector<InvVect>> requests;
  for (const auto& msg : *later) {
    if (msg.Command == kCmdGetData) requests.push_back(itemsOf(msg));
  }
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], std::vector<InvVect>(announced.begin() + 52, announced.end()));
}

// --- getdata ----------------------------------------------------------------------

// More blocks than a send queue holds, asked for by a peer that reads only after a
// pause through a small receive buffer: all of them arrive, in the requested order,
// and the items the node lacks are skipped without a word.
TEST_F(HandlerTest, GetDataIsAnsweredInFullAndSkipsUnknownItems) {
  constexpr int kBlocks = 100;
  ASSERT_FALSE(harness_.MineEmpty(kBlocks));
  auto tx = SomeTx();
  ASSERT_FALSE(pool_->Add(tx));

  std::vector<InvVect> request = {txItem(fakeHash(0x01)), {7, HashAt(1)}};
  std::vector<Bytes> expected;
  for (int h = 1; h <= kBlocks; ++h) {
    request.push_back(blockItem(HashAt(h)));
    expected.push_back(harness_.Chain().GetBlock(HashAt(h))->Serialize());
    if (h == 50) {
      request.push_back(txItem(tx->TxID()));
      expected.push_back(tx->Serialize());
      request.push_back(blockItem(fakeHash(0x02)));
    }
  }
  auto peer = Connect(4096);
  LogCapture log;
  peer->Send(kCmdGetData, invPayload(request));
  std::this_thread::sleep_for(200ms);  // the node's writer stalls meanwhile

  for (size_t i = 0; i < expected.size(); ++i) {
    auto msg = peer->Read();
    ASSERT_TRUE(msg.ok()) << "reply " << i << ": " << msg.error().Message();
    EXPECT_EQ(msg->Command, i == 50 ? kCmdTx : kCmdBlock) << "reply " << i;
    ASSERT_EQ(msg->Payload, expected[i]) << "reply " << i;
  }
  auto rest = peer->Barrier();
  ASSERT_TRUE(rest.ok()) << rest.error().Message();
  EXPECT_TRUE(rest->empty());
  EXPECT_EQ(countOf(log.Text(), "dropping"), 0u) << log.Text();
}

// --- tx and block relay -------------------------------------------------------------

// A transaction travels from one peer to the others, never back; a block that
// confirms it is relayed the same way and takes it out of the pool, after which
// the node fetches and pools it again when it is announced once more.
TEST_F(HandlerTest, TransactionsAndBlocksAreRelayedToTheOtherPeers) {
  ASSERT_FALSE(harness_.MineEmpty(101));  // the first coinbase has matured
  auto tx = SomeTx();
  const Hash32 txid = tx->TxID();
  auto sender = Connect();
  auto other = Connect();
  const std::string acceptedTx = fmt::format("[p2p] accepted tx {} from {}\n", HexEncode(txid), sender->Addr());

  auto expectRelay = [&](std::optional<InvVect> toOther) {
    auto back = sender->Barrier();
    ASSERT_TRUE(back.ok()) << back.error().Message();
    EXPECT_TRUE(back->empty()) << testing::PrintToString(testutil::commandsOf(*back));
    auto relayed = other->Barrier();
    ASSERT_TRUE(relayed.ok()) << relayed.error().Message();
    ASSERT_EQ(relayed->size(), toOther ? 1u : 0u);
    if (!toOther) return;
    EXPECT_EQ((*relayed)[0].Command, kCmdInv);
    EXPECT_EQ(itemsOf((*relayed)[0]), std::vector<InvVect>{*toOther});
  };

  {
    SCOPED_TRACE("new transaction");
    LogCapture log;
    sender->Send(kCmdTx, tx->Serialize());
    expectRelay(txItem(txid));
    EXPECT_TRUE(pool_->Has(txid));
    EXPECT_EQ(countOf(log.Text(), acceptedTx), 1u) << log.Text();
  }
  {
    SCOPED_TRACE("already pooled");
    LogCapture log;
    sender->Send(kCmdTx, tx->Serialize());
    expectRelay(std::nullopt);
    EXPECT_EQ(countOf(log.Text(), "accepted tx"), 0u) << log.Text();
  }
  {
    SCOPED_TRACE("competing block kept on a side branch");
    const auto parent = harness_.Chain().GetBlockHeader(*harness_.Chain().GetBlockHashAtHeight(100));
    ASSERT_TRUE(parent.ok());
    const auto side = harness_.BuildOn(*parent, BlockRecipe().Txs({tx}).ExtraNonce(5));
    const Hash32 tip = harness_.Chain().BestHash();
    sender->Send(kCmdBlock, side.Serialize());
    expectRelay(blockItem(side.Header.Hash()));
    EXPECT_EQ(harness_.Chain().BestHash(), tip);
    EXPECT_TRUE(pool_->Has(txid));  // not confirmed on the main chain
  }
  {
    SCOPED_TRACE("confirming block");
    const auto block = harness_.NextBlock(BlockRecipe().Txs({tx}));
    const Hash32 hash = block.Header.Hash();
    LogCapture log;
    sender->Send(kCmdBlock, block.Serialize());
    expectRelay(blockItem(hash));
    EXPECT_EQ(harness_.Chain().BestHash(), hash);
    EXPECT_FALSE(pool_->Has(txid));
    EXPECT_EQ(countOf(log.Text(), fmt::format("[p2p] accepted block {} height=102 from {}\n", HexEncode(hash),
                                              sender->Addr())),
              1u)
        << log.Text();
  }
  {
    SCOPED_TRACE("confirmed transaction announced again");
    sender->Send(kCmdInv, invPayload({txItem(txid)}));
    auto request = sender->Barrier();
    ASSERT_TRUE(request.ok()) << request.error().Message();
    ASSERT_EQ(request->size(), 1u);
    EXPECT_EQ(itemsOf((*request)[0]), std::vector<InvVect>{txItem(txid)});
    LogCapture log;
    sender->Send(kCmdTx, tx->Serialize());
    expectRelay(txItem(txid));
    EXPECT_TRUE(pool_->Has(txid));
    EXPECT_EQ(countOf(log.Text(), acceptedTx), 1u) << log.Text();
  }
}

// A block whose parent the node lacks is rejected, not relayed, and makes the node
// ask its sender for blocks, once while that request is outstanding.
TEST_F(HandlerTest, OrphanBlockIsKeptUntilItsParentArrives) {
  OtherChain ahead;
  ASSERT_FALSE(ahead.harness.MineEmpty(3));
  auto sender = Connect();
  auto other = Connect();

  for (uint64_t h : {2, 3}) {
    SCOPED_TRACE(h);
    const auto orphan = ahead.BlockAt(h);
    LogCapture log;
    sender->Send(kCmdBlock, orphan.Serialize());
    auto got = sender->Barrier();
    ASSERT_TRUE(got.ok()) << got.error().Message();  // still connected
    EXPECT_EQ(countOf(log.Text(), fmt::format("[p2p] rejected block {} from {}: ", HexEncode(orphan.Header.Hash()),
                                              sender->Addr())),
              1u)
        << log.Text();
    if (h == 2) {
      ASSERT_EQ(got->size(), 1u);
      ASSERT_EQ((*got)[0].Command, kCmdGetBlocks);
      auto request = DecodeGetBlocksMsg((*got)[0].Payload);
      ASSERT_TRUE(request.ok());
      EXPECT_EQ(request->BlockLocator, server_->BlockLocator());
    } else {
      EXPECT_TRUE(got->empty()) << "a second getblocks while the first is outstanding";
    }
    auto relayed = other->Barrier();
    ASSERT_TRUE(relayed.ok()) << relayed.error().Message();
    EXPECT_TRUE(relayed->empty());
  }
  EXPECT_EQ(harness_.Chain().BestHeight(), 0u);

  // The missing parent arrives: the kept blocks follow it onto the chain, each
  // accepted and announced in turn.
  sender->Send(kCmdBlock, ahead.BlockAt(1).Serialize());
  ASSERT_TRUE(sender->Barrier().ok());
  EXPECT_EQ(harness_.Chain().BestHash(), ahead.HashAt(3));
  auto relayed = other->Barrier();
  ASSERT_TRUE(relayed.ok()) << relayed.error().Message();
  EXPECT_EQ(testutil::commandsOf(*relayed), (std::vector<std::string>{"inv", "inv", "inv"}));
  EXPECT_EQ(server_->Orphans().Size(), 0u);
}

// A kept block whose parent is mined here or submitted over RPC follows the parent
// once it is announced.
TEST_F(HandlerTest, OrphanFollowsAParentAcceptedOutsideTheNetwork) {
  OtherChain ahead;
  ASSERT_FALSE(ahead.harness.MineEmpty(2));
  auto sender = Connect();
  auto other = Connect();
  sender->Send(kCmdBlock, ahead.BlockAt(2).Serialize());
  ASSERT_TRUE(sender->Barrier().ok());
  ASSERT_EQ(server_->Orphans().Size(), 1u);

  const auto parent = ahead.BlockAt(1);
  ASSERT_FALSE(harness_.Chain().ProcessBlock(parent));
  server_->BroadcastBlock(parent);
  EXPECT_EQ(harness_.Chain().BestHash(), ahead.HashAt(2));
  EXPECT_EQ(server_->Orphans().Size(), 0u);
  auto relayed = other->Barrier();
  ASSERT_TRUE(relayed.ok()) << relayed.error().Message();
  EXPECT_EQ(testutil::commandsOf(*relayed), (std::vector<std::string>{"inv", "inv"}));
}

// --- getblocks ----------------------------------------------------------------------

TEST_F(HandlerTest, GetBlocksAnnouncesTheMainChainAfterTheFirstKnownLocatorHash) {
  ASSERT_FALSE(harness_.MineEmpty(20));
  struct Case {
    std::string name;
    std::vector<Hash32> locator;
    Hash32 stop;
    uint64_t from, to;  // announced heights; none when from > to
  };
  const Hash32 unknown = fakeHash(0xEE);
  const std::vector<Case> cases = {
      {"no known hash", {unknown}, {}, 1, 20},
      {"empty locator", {}, {}, 1, 20},
      {"first known hash wins", {unknown, HashAt(12), HashAt(5)}, {}, 13, 20},
      {"stop hash three above the fork", {unknown, HashAt(5)}, HashAt(8), 6, 8},
      {"stop hash below the fork is never met", {HashAt(15)}, HashAt(3), 16, 20},
      {"level peer", {HashAt(20), HashAt(19)}, {}, 1, 0},
  };
  auto peer = Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer->Send(kCmdGetBlocks, GetBlocksMsg{c.locator, c.stop}.Encode());
    auto got = peer->Barrier();
    ASSERT_TRUE(got.ok()) << got.error().Message();
    std::vector<InvVect> want;
    for (uint64_t h = c.from; h <= c.to; ++h) want.push_back(blockItem(HashAt(h)));
    ASSERT_EQ(got->size(), want.empty() ? 0u : 1u);
    if (want.empty()) continue;
    EXPECT_EQ((*got)[0].Command, kCmdInv);
    EXPECT_EQ(itemsOf((*got)[0]), want);
  }
}

TEST_F(HandlerTest, GetBlocksAnnouncesAtMostFiveHundred) {
  ASSERT_FALSE(harness_.MineEmpty(502));
  auto peer = Connect();
  peer->Send(kCmdGetBlocks, GetBlocksMsg{{fakeHash(0xEE)}, {}}.Encode());
  auto got = peer->Barrier();
  ASSERT_TRUE(got.ok()) << got.error().Message();
  ASSERT_EQ(got->size(), 1u);
  auto items = itemsOf((*got)[0]);
  ASSERT_EQ(items.size(), 500u);
  EXPECT_EQ(items.front(), blockItem(HashAt(1)));
  EXPECT_EQ(items.back(), blockItem(HashAt(500)));
}

// --- headers ------------------------------------------------------------------------

TEST_F(HandlerTest, HeadersRequestUnknownBlocksAndAFailedProofOfWorkDisconnects) {
  ASSERT_FALSE(harness_.MineEmpty(1));
  OtherChain fork;
  ASSERT_FALSE(fork.harness.Submit(BlockRecipe().ExtraNonce(9)));
  ASSERT_FALSE(fork.harness.MineEmpty(1));
  const auto known = harness_.Chain().BestHeader();
  const auto unknown1 = fork.BlockAt(1).Header;
  const auto unknown2 = fork.BlockAt(2).Header;
  ASSERT_NE(unknown1.Hash(), known.Hash());
  auto badPow = unknown2;
  badPow.Bits = 0x1b0404cb;  // a target no unmined header meets
  ASSERT_FALSE(consensus::HashMeetsDifficulty(badPow.Hash(), badPow.Bits));

  struct Case {
    std::string name;
    std::vector<primitives::BlockHeader> headers;
    std::vector<InvVect> requested;
    bool disconnects;
  };
  const std::vector<Case> cases = {
      {"known ones skipped", {known, unknown1, unknown2}, {blockItem(unknown1.Hash()), blockItem(unknown2.Hash())}, false},
      {"all known", {known}, {}, false},
      {"third fails proof of work", {unknown1, unknown2, badPow}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = Connect();
    LogCapture log;
    peer->Send(kCmdHeaders, EncodeHeadersMsg({c.headers}));
    const std::string powLine = fmt::format("[p2p] headers: invalid PoW in header {} from {}, disconnecting\n",
                                            HexEncode(badPow.Hash()), peer->Addr());
    if (c.disconnects) {
      auto first = peer->Read();
      ASSERT_FALSE(first.ok()) << "sent " << first->Command << " before disconnecting";
      EXPECT_TRUE(util::Is(first.error(), errEOF)) << first.error().Message();
      EXPECT_EQ(countOf(log.Text(), powLine), 1u) << log.Text();
      EXPECT_EQ(countOf(log.Text(), "after headers"), 0u) << log.Text();
      continue;
    }
    auto got = peer->Barrier();
    ASSERT_TRUE(got.ok()) << got.error().Message();
    ASSERT_EQ(got->size(), c.requested.empty() ? 0u : 1u);
    const std::string requestLine =
        fmt::format("[p2p] requested {} block(s) after headers from {}\n", c.requested.size(), peer->Addr());
    if (c.requested.empty()) {
      EXPECT_EQ(countOf(log.Text(), "after headers"), 0u) << log.Text();
      continue;
    }
    EXPECT_EQ((*got)[0].Command, kCmdGetData);
    EXPECT_EQ(itemsOf((*got)[0]), c.requested);
    EXPECT_EQ(countOf(log.Text(), requestLine), 1u) << log.Text();
  }
}

}  // namespace
}  // namespace crvn::network

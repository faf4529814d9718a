// Peers that break the frame rules or come beyond the inbound limit are cut off
// one by one, while the node keeps serving everyone else.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "chain/params.h"
#include "network/commands.h"
#include "network/frame.h"
#include "p2p_fixture.h"
#include "raw_peer.h"
#include "test_frames.h"
#include "util/hex.h"

namespace crvn::e2e {
namespace {

using util::HexEncode;

using MisbehaviourE2ETest = P2PTest;

// Inverts byte 20 of the header so the checksum no longer matches the payload, which the node
// reports as a checksum mismatch.
Bytes withChecksumBroken(Bytes frame) {
  frame[20] ^= 0xFF;
  return frame;
}

// A header alone announcing length bytes of payload.
Bytes withLength(Bytes frame, uint32_t length) {
  // Writes length little-endian into header bytes 16 to 19, so 33554433 becomes 01 00 00 02; the
  // payload itself is never sent.
  for (int i = 0; i < 4; ++i) frame[16 + i] = static_cast<uint8_t>(length >> (8 * i));
  return frame;
}

TEST_F(MisbehaviourE2ETest, BadFramesDisconnectOnlyTheirSender) {
  NodeHandle* a = StartNode("a");
  ASSERT_TRUE(a);
  NodeHandle* b = StartNode("b", {a});
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->WaitFor("[p2p] version from " + a->Addr() + ": "));
  // A logs B's address as A sees it; exactly one inbound peer exists at this point.
  const auto inbound = LinesAfter(a->Err(), "[p2p] accepted inbound peer ");
  ASSERT_EQ(inbound.size(), 1u);
  const std::string addrOfB = inbound[0];

  const Bytes ping = TestnetFrame(network::kCmdPing, Bytes(8, 0x01));
  const std::string magic = HexEncode(chain::TestNetParams().MagicBytes());
  struct Case {
    const char* name;
    Bytes frame;
    std::string error;
  };
  // Each case sends one bad frame on a new connection; the expected read error quotes the expected
  // and received values.
  const Case cases[] = {
      {"bad magic", network::EncodeMessage({'X', 'X', 'X', 'X'}, network::kCmdPing, Bytes(8, 0x01)),
       "magic mismatch: expected " + magic + ", got 58585858"},
      {"bad checksum", withChecksumBroken(ping), "message checksum mismatch"},
      {"oversized length", withLength(TestnetFrame(network::kCmdPing, {}), network::kMaxPayloadLength + 1),
       "payload length 33554433 exceeds maximum 33554432"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer raw;
    ASSERT_TRUE(raw.Connect(a->port));
    // Waiting for the accept line first ties the later error and disconnect lines to this peer's
    // address.
    ASSERT_TRUE(a->WaitFor("[p2p] accepted inbound peer " + raw.Addr() + "\n"));
    ASSERT_TRUE(raw.Send(c.frame));
    EXPECT_TRUE(a->WaitFor("[peer " + raw.Addr() + "] read error: " + c.error + "\n"));
    // The node closes the socket rather than just logging the error.
    EXPECT_TRUE(raw.WaitClosed(kLineTimeout));
    EXPECT_TRUE(a->WaitFor("[p2p] inbound peer " + raw.Addr() + " disconnected\n"));
  }

  // B is still connected, and a transaction from a well-behaved client reaches it.
  const primitives::Transaction tx = FormValidTx(0x41);
  // This connection is opened after the bad ones: A relays its transaction, and B logs it as
  // coming from A.
  RawPeer fresh;
  ASSERT_TRUE(fresh.Connect(a->port));
  ASSERT_TRUE(fresh.Send(TestnetFrame(network::kCmdTx, tx.Serialize())));
  EXPECT_TRUE(b->WaitFor("[p2p] accepted tx " + HexEncode(tx.TxID()) + " from " + a->Addr() + "\n"));
  // Neither side logged a disconnect of B.
  EXPECT_EQ(a->proc->CountErr("[p2p] inbound peer " + addrOfB + " disconnected"), 0u);
  EXPECT_EQ(b->proc->CountErr("disconnected"), 0u);
}

TEST_F(MisbehaviourE2ETest, InboundBeyondTheLimitAreRejected) {
  // 130 clients against a limit of 125 leave exactly 5 to reject.
  constexpr size_t kLimit = 125;
  constexpr size_t kClients = 130;
  NodeHandle* a = StartNode("a");
  ASSERT_TRUE(a);
  std::vector<std::unique_ptr<RawPeer>> clients;
  for (size_t i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(clients.back()->Connect(a->port)) << "client " << i;
  }
  // Both waits count log lines, so they complete only once every client has been accepted or
  // rejected.
  ASSERT_TRUE(a->WaitFor("[p2p] accepted inbound peer ", kLineTimeout, kLimit));
  ASSERT_TRUE(a->WaitFor("[p2p] max peers reached, rejecting ", kLineTimeout, kClients - kLimit));

  const std::string log = a->Err();
  const auto accepted = LinesAfter(log, "[p2p] accepted inbound peer ");
  const auto rejected = LinesAfter(log, "[p2p] max peers reached, rejecting ");
  EXPECT_EQ(accepted.size(), kLimit);
  ASSERT_EQ(rejected.size(), kClients - kLimit);
  // Each rejected address is one of ours, was never accepted, and is hung up on.
  for (const std::string& addr : rejected) {
    SCOPED_TRACE(addr);
    EXPECT_EQ(std::count(accepted.begin(), accepted.end(), addr), 0);
    // Rejected addresses are matched to clients by their local address, so each one belongs to
    // this test.
    auto client = std::find_if(clients.begin(), clients.end(), [&](const auto& c) { return c->Addr() == addr; });
    ASSERT_NE(client, clients.end());
    EXPECT_TRUE((*client)->WaitClosed(kLineTimeout));
  }
}

}  // namespace
}  // namespace crvn::e2e

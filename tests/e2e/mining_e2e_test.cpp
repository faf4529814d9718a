// Mining nodes on loopback: a testnet miner whose blocks a second node accepts, a
// mainnet miner whose every block pays the admin fee, and a miner that sweeps
// its rewards to a payout address while its chain keeps growing (the payee's
// balance read over RPC while it runs).

#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "chain/blockchain.h"
#include "chain/params.h"
#include "cli_run.h"
#include "crypto/base58.h"
#include "p2p_fixture.h"
#include "storage/engine_db.h"

namespace crvn::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stopped node's store, opened read-write after the process has ended.
class StoppedChain {
 public:
  // On failure this records a non-fatal failure and leaves bc_ null, so tests must check Ok()
  // before using operator->.
  StoppedChain(const fs::path& storeDir, const chain::ChainParams& params) : params_(params) {
    auto db = storage::OpenEngine(storeDir.string());
    if (!db) {
      ADD_FAILURE() << "open " << storeDir << ": " << db.error().Message();
      return;
    }
    // db_ is kept as a member because bc_ is built on *db_ and must not outlive it.
    db_ = std::move(*db);
    auto bc = chain::Blockchain::NewBlockchain(params_, *db_);
    if (!bc) {
      ADD_FAILURE() << bc.error().Message();
      return;
    }
    bc_ = std::move(*bc);
  }
  ~StoppedChain() {
    // The chain is released before Close so nothing built on the store is still in use while it
    // closes.
    bc_.reset();
    if (db_) (void)db_->Close();
  }
  chain::Blockchain* operator->() { return bc_.get(); }
  bool Ok() const { return bc_ != nullptr; }

 private:
  // NewBlockchain gets this member, not the caller's argument, so the params live as long as bc_.
  chain::ChainParams params_;
  std::unique_ptr<storage::EngineDB> db_;
  std::unique_ptr<chain::Blockchain> bc_;
};

// SIGINT asks for an orderly shutdown; a hang past 30 seconds or a nonzero exit fails the test.
void stopNode(NodeHandle& node) {
  node.proc->Signal(SIGINT);
  EXPECT_EQ(node.proc->WaitExit(30s), 0) << node.name;
}

class MiningE2E : public P2PTest {
 protected:
  fs::path storeOf(const std::string& name, const std::string& network) {
    return dir_ / name / network / "chaindata";
  }
};

TEST_F(MiningE2E, MinedTestnetBlocksAreAcceptedByAnotherNode) {
  NodeHandle* miner = StartNode("miner", {}, {"--mine", "--mine-threads", "2"});
  ASSERT_NE(miner, nullptr);
  // The follower starts only after the miner has a block, so it has something to sync.
  ASSERT_TRUE(miner->WaitFor("[miner] block "));
  NodeHandle* follower = StartNode("follower", {miner});
  ASSERT_NE(follower, nullptr);
  // Twenty accepted-block lines, not one, so the comparison below covers a run of blocks.
  ASSERT_TRUE(follower->WaitFor("[p2p] accepted block ", kLineTimeout, 20));
  // With two threads, each thread index logs its start exactly once.
  EXPECT_EQ(miner->proc->CountErr("[miner] thread 0 started"), 1u);
  EXPECT_EQ(miner->proc->CountErr("[miner] thread 1 started"), 1u);
  stopNode(*follower);
  stopNode(*miner);
  EXPECT_NE(miner->Err().find("Stopping miner..."), std::string::npos);

  // The stores are opened only after both processes have exited.
  StoppedChain mined(storeOf("miner", "testnet"), chain::TestNetParams());
  StoppedChain followed(storeOf("follower", "testnet"), chain::TestNetParams());
  ASSERT_TRUE(mined.Ok() && followed.Ok());
  ASSERT_GE(followed->BestHeight(), 20u);
  // Genesis at height 0 is skipped; each block the follower holds must match the miner's at the
  // same height.
  for (uint64_t h = 1; h <= followed->BestHeight(); ++h) {
    EXPECT_EQ(*followed->GetBlockHashAtHeight(h), *mined->GetBlockHashAtHeight(h)) << h;
  }
}

TEST_F(MiningE2E, EveryMainnetBlockCarriesTheAdminOutput) {
  NodeHandle* node = StartNode("main", {}, {"--network", "mainnet", "--mine", "--mine-threads", "1"});
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(node->WaitFor("accepted at height 30\n"));
  stopNode(*node);
  // Checked over the whole log, so no mined block may have been refused.
  EXPECT_EQ(node->Err().find("ProcessBlock failed"), std::string::npos);

  const chain::ChainParams& params = chain::MainNetParams();
  StoppedChain bc(storeOf("main", "mainnet"), params);
  ASSERT_TRUE(bc.Ok());
  ASSERT_GE(bc->BestHeight(), 30u);
  const Bytes admin = params.AdminScript();
  for (uint64_t h = 1; h <= bc->BestHeight(); ++h) {
    auto block = bc->GetBlock(*bc->GetBlockHashAtHeight(h));
    ASSERT_TRUE(block) << h;
    // The coinbase is the first transaction; every block must have exactly two outputs, with the
    // admin fee first.
    const auto& outs = block->Txs.at(0)->Outputs;
    ASSERT_EQ(outs.size(), 2u) << h;
    EXPECT_EQ(outs[0].Value, params.AdminFeeAtoms) << h;
    EXPECT_EQ(outs[0].ScriptPubKey, admin) << h;
  }
}

// The sweeper checks every 30 seconds, so this test takes a little longer than that.
TEST_F(MiningE2E, AMinerMiningAloneSweepsToThePayoutAddressAndKeepsGrowing) {
  Hash20 payee{};
  payee.fill(0x5A);
  // The payee bytes are all 0x5A, encoded with version byte 111.
  const std::string payoutAddr = crypto::Base58CheckEncode(111, payee);
  NodeHandle* node = StartNode("alone", {}, {"--mine", "--mine-threads", "2", "--payout-addr", payoutAddr,
                                             "--payout-threshold", "100000000"});
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(node->WaitFor("[payout] sweeper started: dest=" + payoutAddr));
  ASSERT_TRUE(node->WaitFor("[payout] swept ", 60s));
  // The block after the sweep carries it; a few more show the chain still grows.
  const size_t accepted = node->proc->CountErr("accepted at height");
  ASSERT_TRUE(node->WaitFor("accepted at height", 30s, accepted + 4));
  CliRun balance = RunCli(dir_, {"--rpc-addr", node->RPCAddr(), "getaddressbalance", payoutAddr});
  ASSERT_EQ(balance.status, 0) << balance.err;
  const auto reply = nlohmann::json::parse(balance.out, nullptr, false);
  ASSERT_TRUE(reply.is_object()) << balance.out;
  // A missing balance_atoms reads as 0 and so fails the check below.
  const int64_t atomsOverRpc = reply.value("balance_atoms", int64_t{0});
  EXPECT_GT(atomsOverRpc, 0) << balance.out;
  stopNode(*node);
  const std::string log = node->Err();
  EXPECT_EQ(log.find("[payout] error"), std::string::npos);
  EXPECT_EQ(log.find("block validation failed"), std::string::npos);

  StoppedChain bc(storeOf("alone", "testnet"), chain::TestNetParams());
  ASSERT_TRUE(bc.Ok());
  // This is read from the store after shutdown, so it covers every block mined, including those
  // after the RPC call.
  EXPECT_GT(bc->BestHeight(), 300u);
  // Sweeps only add to the payee, so what the stopped store holds is at least what RPC showed.
  EXPECT_GE(bc->UTXOSet().Balance(payee), atomsOverRpc);
}

TEST_F(MiningE2E, InvalidPayoutAddressDisablesOnlyTheSweeper) {
  // Thread count 0 and an address that fails base58 decoding; the log lines below show the miner
  // still starting while only the sweeper is disabled.
  NodeHandle* node = StartNode("bad-payout", {}, {"--mine", "--mine-threads", "0", "--payout-addr", "not-an-address"});
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(node->WaitFor("[miner] block "));
  stopNode(*node);
  const std::string log = node->Err();
  const std::string lines[] = {
      "Mining reward address: ",
      "Proof-of-work hasher: ",
      "[miner] starting 1 mining thread(s)\n",
      "CPU miner started with 0 thread(s)\n",
      "Payout sweeper disabled: payout: invalid destAddr: base58 decode: ",
      "Stopping miner...\n",
      "Closing database...\n",
  };
  // Each search starts at the previous match, so a line found only earlier in the log fails as out
  // of order.
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
    at = found;
  }
  // No second miner thread may appear.
  EXPECT_EQ(log.find("[miner] thread 1 "), std::string::npos);

  // The generated key stays in its file: neither output shows it.
  std::ifstream keyFile(dir_ / "bad-payout" / "testnet" / "miner.key");
  std::stringstream key;
  key << keyFile.rdbuf();
  // Takes the first 64 characters of the key file; a missing or short file fails the size check.
  const std::string hex = key.str().substr(0, 64);
  ASSERT_EQ(hex.size(), 64u);
  EXPECT_EQ(log.find(hex), std::string::npos);
  EXPECT_EQ(node->proc->Out().find(hex), std::string::npos);
}

TEST_F(MiningE2E, WithoutMiningTheMinerOptionsAreIgnored) {
  // Miner options without --mine: a 64-character key and an invalid payout address must produce no
  // mining output.
  NodeHandle* node = StartNode("no-mining", {}, {"--miner-key", std::string(64, '1'), "--payout-addr", "bogus"});
  ASSERT_NE(node, nullptr);
  stopNode(*node);
  const std::string log = node->Err();
  for (const char* absent : {"Mining reward address", "[miner]", "Payout sweeper", "[payout]", "Stopping miner"}) {
    EXPECT_EQ(log.find(absent), std::string::npos) << absent;
  }
  // Standard output must also lack the miner settings lines.
  EXPECT_EQ(node->proc->Out().find("Mine threads"), std::string::npos);
  EXPECT_EQ(node->proc->Out().find("Miner public key"), std::string::npos);
}

}  // namespace
}  // namespace crvn::e2e

// Two nodes that mined apart meet: both settle on the branch with more work, and a
// transaction confirmed only on the losing branch waits in the pools again.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <thread>

#include "chain/blockchain.h"
#include "chain/params.h"
#include "chain/script.h"
#include "chain_fixture.h"
#include "cli_run.h"
#include "crypto/hash.h"
#include "crypto/keys.h"
#include "p2p_fixture.h"
#include "primitives/p2pkh.h"
#include "primitives/transaction.h"
#include "storage/engine_db.h"
#include "util/hex.h"

namespace crvn::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The losing miner's key, so the test can spend its first coinbase.
constexpr const char* kLoserKey = "4c4f534552204b4559206f66207468652066696b6b20746573740000000000ff";

class ForkE2E : public P2PTest {
 protected:
  // One call on node's RPC server through corvane-cli: the printed JSON, a bare
  // string as a JSON string, null when the call fails.
  json call(const NodeHandle& node, const std::vector<std::string>& args) {
    std::vector<std::string> cli = {"--rpc-addr", node.RPCAddr()};
    cli.insert(cli.end(), args.begin(), args.end());
    CliRun run = RunCli(dir_, cli);
    if (run.status != 0) return nullptr;
    std::string out = std::move(run.out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    auto parsed = json::parse(out, nullptr, false);
    return parsed.is_discarded() ? json(out) : parsed;
  }

  // The tip height of a stopped node's store; 0 when it does not open.
  static uint64_t storedHeight(const std::filesystem::path& store) {
    auto db = storage::OpenEngine(store.string());
    if (!db) return 0;
    chain::ChainParams params = chain::TestNetParams();
    auto bc = chain::Blockchain::NewBlockchain(params, **db);
    return bc ? (*bc)->BestHeight() : 0;
  }

  bool inPool(const NodeHandle& node, const std::string& txid) {
    const json pool = call(node, {"getrawmempool"});
    return pool.is_array() && std::find(pool.begin(), pool.end(), json(txid)) != pool.end();
  }

  template <typename Pred>
  static bool eventually(Pred pred, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  static void stop(NodeHandle& node) {
    node.proc->Signal(SIGINT);
    EXPECT_EQ(node.proc->WaitExit(30s), 0) << node.name;
  }

  // A signed spend of the loser's block-1 coinbase (testnet: no admin output), as
  // its hex encoding and its id.
  std::pair<std::string, std::string> spendFirstCoinbase(const NodeHandle& loser) {
    const json block = call(loser, {"getblock", call(loser, {"getblockhash", "1"}).get<std::string>()});
    primitives::OutPoint coinbase{{}, 0};
    const Bytes id = *util::HexDecode(block["tx"][0].get<std::string>());
    std::copy(id.begin(), id.end(), coinbase.TxID.begin());

    crypto::PrivateKey key;
    const Bytes keyBytes = *util::HexDecode(kLoserKey);
    std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
    const auto pub = *crypto::PubKeyFromPrivKey(key);
    const Bytes lock = primitives::P2PKHScript(crypto::Hash160(pub));
    Hash20 payee;
    payee.fill(0x77);

    primitives::Transaction tx;
    tx.Inputs.push_back({coinbase, {}, 0xFFFFFFFF});
    tx.Outputs.push_back({chain::TestNetParams().InitialReward - 1000, primitives::P2PKHScript(payee)});
    tx.Inputs[0].ScriptSig = chain::BuildP2PKHScriptSig(*crypto::Sign(key, chain::CalcSigHash(tx, 0, lock)), pub);
    return {util::HexEncode(tx.Serialize()), util::HexEncode(tx.TxID())};
  }
};

TEST_F(ForkE2E, NodesThatMinedApartSettleOnTheBranchWithMoreWork) {
  // The loser mines past coinbase maturity and confirms a spend of its first coinbase.
  NodeHandle* loser = StartNode("loser", {}, {"--mine", "--mine-threads", "1", "--miner-key", kLoserKey});
  ASSERT_NE(loser, nullptr);
  ASSERT_TRUE(loser->WaitFor("accepted at height 101\n", 60s));
  const auto [txHex, txid] = spendFirstCoinbase(*loser);
  ASSERT_EQ(call(*loser, {"sendrawtransaction", txHex}), json(txid));
  ASSERT_TRUE(eventually([&] { return call(*loser, {"getrawtransaction", txid, "true"}).contains("blockhash"); }, 30s));
  stop(*loser);

  // The winner mines alone on its own branch until it is well ahead.
  NodeHandle* winner = StartNode("winner", {}, {"--mine", "--mine-threads", "1"});
  ASSERT_NE(winner, nullptr);
  const uint64_t loserHeight = storedHeight(dir_ / "loser" / "testnet" / "chaindata");
  ASSERT_GT(loserHeight, 101u);
  ASSERT_TRUE(winner->WaitFor(fmt::format("accepted at height {}\n", loserHeight + 20), 60s));
  stop(*winner);

  // Both restart without mining and meet.
  winner = StartNode("winner");
  ASSERT_NE(winner, nullptr);
  const std::string winnerTip = call(*winner, {"getblockchaininfo"})["bestblockhash"];
  loser = StartNode("loser", {winner});
  ASSERT_NE(loser, nullptr);
  EXPECT_TRUE(eventually([&] { return call(*loser, {"getblockchaininfo"})["bestblockhash"] == winnerTip; }, 30s))
      << loser->Err();
  EXPECT_TRUE(loser->WaitFor("Chain reorganized: "));
  EXPECT_TRUE(eventually([&] { return inPool(*loser, txid) && inPool(*winner, txid); }, 30s));
  EXPECT_FALSE(call(*loser, {"getrawtransaction", txid, "true"}).contains("blockhash"));
}

// The switch from a 200-block chain to a longer branch is cut short by SIGKILL; the
// restarted node finishes it on its own and its store equals a replay of its
// main chain.
TEST_F(ForkE2E, KilledDuringASwitchRestartsConsistentOnTheBestBranch) {
  ASSERT_FALSE(MakeChain("victim", 200).empty());
  ASSERT_FALSE(MakeChain("winner", 260, {}, 1).empty());
  NodeHandle* winner = StartNode("winner");
  ASSERT_NE(winner, nullptr);
  NodeHandle* victim = StartNode("victim", {winner});
  ASSERT_NE(victim, nullptr);
  ASSERT_TRUE(victim->WaitFor("Reorganizing: ", 60s)) << victim->Err();
  victim->proc->Signal(SIGKILL);
  victim->proc->WaitExit(30s);
  stop(*winner);

  victim = StartNode("victim");
  ASSERT_NE(victim, nullptr);
  stop(*victim);

  const auto store = [&](const std::string& name) { return (dir_ / name / "testnet" / "chaindata").string(); };
  auto winnerDB = storage::OpenEngine(store("winner"));
  auto victimDB = storage::OpenEngine(store("victim"));
  ASSERT_TRUE(winnerDB && victimDB);
  chain::ChainParams winnerParams = chain::TestNetParams(), victimParams = chain::TestNetParams();
  auto winnerChain = chain::Blockchain::NewBlockchain(winnerParams, **winnerDB);
  auto victimChain = chain::Blockchain::NewBlockchain(victimParams, **victimDB);
  ASSERT_TRUE(winnerChain && victimChain);
  const uint64_t height = (*victimChain)->BestHeight();
  EXPECT_GT(height, 200u);
  EXPECT_EQ((*victimChain)->BestHash(), *(*winnerChain)->GetBlockHashAtHeight(height));

  const chain::testutil::TempDir replayDir;
  const chain::testutil::Dump replayed = chain::testutil::ReplayedChainState(**victimChain, replayDir.Path());
  ASSERT_FALSE(replayed.empty());
  EXPECT_TRUE(chain::testutil::ChainStateDump(**victimDB) == replayed);
}

}  // namespace
}  // namespace crvn::e2e

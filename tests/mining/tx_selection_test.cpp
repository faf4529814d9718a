// The fee of one transaction against the unspent outputs.

#include <gtest/gtest.h>

#include "chain/test_support.h"
#include "mining/tx_selection.h"
#include "util/hex.h"

namespace crvn::mining {
namespace {

// Builds a UTXO whose TxID differs from the others only in its first byte.
chain::UTXO utxo(uint8_t id, uint32_t index, int64_t value) {
  chain::UTXO u;
  u.TxID[0] = id;
  u.Index = index;
  u.Value = value;
  return u;
}

// Only the TxID and Index of each given UTXO go into the inputs. The values the cases pass (zero)
// are ignored, so calcTxFee must take input values from the view.
primitives::Transaction txSpending(std::vector<chain::UTXO> ins, std::vector<int64_t> outs) {
  primitives::Transaction tx;
  for (const auto& u : ins) tx.Inputs.push_back({{u.TxID, u.Index}, {}, 0xFFFFFFFF});
  for (int64_t v : outs) tx.Outputs.push_back({v, {}});
  return tx;
}

TEST(CalcTxFee, InputsLessOutputs) {
  chain::support::MapView view;
  view.Add(utxo(1, 0, 5000));
  view.Add(utxo(1, 1, 700));
  const chain::UTXO missing = utxo(2, 3, 1);
  // Fee is the view's input values minus the outputs. 5000 + 700 in and 4000 + 700 out leave 1000.
  // 700 in and 900 out give -200, which comes back as a value, not an error.
  const struct {
    const char* name;
    primitives::Transaction tx;
    int64_t fee;
    std::string err;
  } cases[] = {
      {"fee left", txSpending({utxo(1, 0, 0), utxo(1, 1, 0)}, {4000, 700}), 1000, ""},
      {"no fee", txSpending({utxo(1, 0, 0)}, {5000}), 0, ""},
      {"negative fee", txSpending({utxo(1, 1, 0)}, {900}), -200, ""},
      {"second input missing", txSpending({utxo(1, 0, 0), missing}, {1}), 0,
       "UTXO not found: " + util::HexEncode(missing.TxID) + ":3"},
  };
  for (const auto& c : cases) {
    auto fee = calcTxFee(c.tx, view);
    if (c.err.empty()) {
      ASSERT_TRUE(fee) << c.name;
      EXPECT_EQ(*fee, c.fee) << c.name;
    } else {
      ASSERT_FALSE(fee) << c.name;
      // A missing input fails the whole call, and the message names its outpoint as hex TxID,
      // colon, index.
      EXPECT_EQ(fee.error().Message(), c.err) << c.name;
    }
  }
}

}  // namespace
}  // namespace crvn::mining

#pragma once
// Small transactions for the pool tests: distinct ids by tag, chosen output values
// and, where a test needs it, an exact serialized size.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "mempool/total_output.h"
#include "primitives/transaction.h"

namespace crvn::mempool::testing {

// One input spending output `tag` of a fixed earlier transaction, one P2PKH-sized
// output per value. Different tags give different ids.
inline primitives::Transaction PlainTx(const std::vector<int64_t>& values, uint32_t tag) {
  primitives::Transaction tx;
  Hash32 prev;
  prev.fill(0x11);
  tx.Inputs.push_back({{prev, tag}, {}, 0xFFFFFFFF});
  for (int64_t v : values) tx.Outputs.push_back({v, Bytes(25, 0x76)});
  return tx;
}

inline primitives::TxRef MakeTx(const std::vector<int64_t>& values, uint32_t tag) {
  return std::make_shared<const primitives::Transaction>(PlainTx(values, tag));
}

// A one-output transaction of exactly `bytes` serialized bytes, padded through its
// input script (a script of 253 bytes or more takes two more length bytes).
inline primitives::TxRef MakeSizedTx(int64_t value, uint32_t tag, size_t bytes) {
  primitives::Transaction tx = PlainTx({value}, tag);
  const size_t base = tx.SerializedSize();
  EXPECT_GE(bytes, base);
  size_t pad = bytes - base;
  if (pad >= 253) pad -= 2;
  tx.Inputs[0].ScriptSig.assign(pad, 0x5A);
  EXPECT_EQ(tx.SerializedSize(), bytes);
  return std::make_shared<const primitives::Transaction>(std::move(tx));
}

// Total outputs of txs, in the order given.
inline std::vector<int64_t> Totals(const std::vector<primitives::TxRef>& txs) {
  std::vector<int64_t> out;
  for (const primitives::TxRef& tx : txs) out.push_back(TotalOutput(*tx));
  return out;
}

}  // namespace crvn::mempool::testing

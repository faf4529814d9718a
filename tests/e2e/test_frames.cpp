/*
 * Builds what raw clients send in the e2e tests: a transaction that passes the pool's form checks,
 * and a message framed with the testnet magic bytes.
 */
#include "test_frames.h"

#include "chain/params.h"
#include "network/frame.h"

namespace crvn::e2e {

primitives::Transaction FormValidTx(uint8_t tag) {
  primitives::Transaction tx;
  primitives::TxInput in;
  // Every byte of the spent transaction id is tag, so different tags give different inputs.
  in.PreviousOutput.TxID.fill(tag);
  in.PreviousOutput.Index = 1;
  in.ScriptSig = Bytes{0x01, tag};
  tx.Inputs.push_back(in);
  // The single output value is 5000, which is positive as the form check demands.
  tx.Outputs.push_back({5'000, Bytes{0x51}});
  return tx;
}

Bytes TestnetFrame(std::string_view command, ByteSpan payload) {
  return network::EncodeMessage(chain::TestNetParams().MagicBytes(), command, payload);
}

}  // namespace crvn::e2e

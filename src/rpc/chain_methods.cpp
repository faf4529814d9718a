// Chain and transaction queries: getblockchaininfo, getblockhash,
// getblockheader, getblock, getrawtransaction.
#include <fmt/format.h>

#include "rpc/params.h"
#include "rpc/server.h"
#include "rpc/tx_json.h"
#include "util/hex.h"

namespace crvn::rpc {
using util::HexEncode;

namespace {

// Difficulty bits as exactly eight lowercase, zero-padded hex digits: 0x1d00ffff gives "1d00ffff".
std::string hex8(uint32_t bits) { return fmt::format("{:08x}", bits); }

// The verbose header members, with the block members of getblock when block is
// given, all in ascending name order.
std::string blockObject(const primitives::BlockHeader& h, const Hash32& hash,
                        const std::optional<Hash32>& next, const primitives::Block* block,
                        int64_t verbosity) {
  // Optional members sit at their sorted place: nextblockhash only when a main-chain successor
  // exists, and ntx, size and tx only when block is non-null.
  std::string out;
  util::JSONWriter w(out);
  w.BeginObject();
  w.Member("bits", hex8(h.Bits));
  w.Member("difficulty", bitsToFloat64(h.Bits));
  w.Member("hash", HexEncode(hash));
  w.Member("height", h.Height);
  w.Member("merkleroot", HexEncode(h.MerkleRoot));
  if (next) w.Member("nextblockhash", HexEncode(*next));
  w.Member("nonce", h.Nonce);
  if (block) w.Member("ntx", uint64_t{block->Txs.size()});
  w.Member("previousblockhash", HexEncode(h.PreviousHash));
  if (block) w.Member("size", uint64_t{block->SerializedSize()});
  w.Member("time", h.Timestamp);
  if (block) {
    w.Key("tx").BeginArray();
    for (const auto& tx : block->Txs) {
      // Only verbosity 2 expands each transaction; 1 and any other value besides 0 list txids in
      // hex.
      if (verbosity == 2) {
        txToJSON(w, *tx);
      } else {
        w.String(HexEncode(tx->TxID()));
      }
    }
    w.EndArray();
  }
  w.Member("version", uint64_t{h.Version});
  w.EndObject();
  return out;
}

// The main chain's block after hash, absent for the tip and for a block on a
// side branch.
std::optional<Hash32> nextOnMainChain(const chain::Blockchain& bc, const Hash32& hash, uint64_t height) {
  // A side-branch block gets no successor even when its height plus one exists on the main chain,
  // since that block would not descend from it.
  if (!bc.IsOnMainChain(hash)) return std::nullopt;
  auto next = bc.GetBlockHashAtHeight(height + 1);
  // A failed lookup at height + 1, as at the tip, yields no nextblockhash.
  if (!next) return std::nullopt;
  return *next;
}

}  // namespace

Reply Server::getBlockchainInfo(const Params&) {
  const uint64_t height = bc_.BestHeight();
  const Hash32 hash = bc_.BestHash();
  const primitives::BlockHeader tip = bc_.BestHeader();
  std::string out;
  util::JSONWriter w(out);
  w.BeginObject();
  w.Member("bestblockhash", HexEncode(hash));
  w.Member("blocks", height);
  w.Member("chain", params_.Name);
  w.Member("chainwork", fmt::format("{:064x}", height));
  w.Member("difficulty", bitsToFloat64(tip.Bits));
  w.Member("mediantime", tip.Timestamp);
  w.Key("softforks").BeginArray().EndArray();
  w.EndObject();
  return Reply::Ok(std::move(out));
}

Reply Server::getBlockHash(const Params& p) {
  if (p.empty()) return Reply::Fail(kInvalidParams, "height required");
  auto height = toUint64(p[0]);
  if (!height) return Reply::Fail(kInvalidParams, "invalid height: " + height.error().Message());
  auto hash = bc_.GetBlockHashAtHeight(*height);
  // A height the chain cannot map to a hash is reported as kInternalError rather than
  // kInvalidParams.
  if (!hash) return Reply::Fail(kInternalError, "block not found: " + hash.error().Message());
  return Reply::Ok(jsonString(HexEncode(*hash)));
}

Reply Server::getBlockHeader(const Params& p) {
  if (p.empty()) return Reply::Fail(kInvalidParams, "hash required");
  auto hash = parseHash(p[0]);
  if (!hash) return Reply::Fail(kInvalidParams, hash.error().Message());
  // Verbose defaults to true here, unlike getrawtransaction; a second parameter that does not
  // convert to a boolean reads as false.
  bool verbose = true;
  if (p.size() > 1) {
    auto b = toBool(p[1]);
    verbose = b.ok() && *b;
  }
  auto header = bc_.GetBlockHeader(*hash);
  if (!header) return Reply::Fail(kInternalError, "header not found: " + header.error().Message());
  // The non-verbose answer is the serialized header as one hex JSON string.
  if (!verbose) return Reply::Ok(jsonString(HexEncode(header->Serialize())));
  // The header path passes no block, so ntx, size and tx are left out and verbosity is unused.
  return Reply::Ok(blockObject(*header, *hash, nextOnMainChain(bc_, *hash, header->Height), nullptr, 1));
}

Reply Server::getBlock(const Params& p) {
  if (p.empty()) return Reply::Fail(kInvalidParams, "hash required");
  auto hash = parseHash(p[0]);
  if (!hash) return Reply::Fail(kInvalidParams, hash.error().Message());
  // A second parameter that is not an integer leaves verbosity at 1 rather than failing.
  int64_t verbosity = 1;
  if (p.size() > 1) {
    if (auto v = toInt(p[1])) verbosity = *v;
  }
  auto block = bc_.GetBlock(*hash);
  if (!block) return Reply::Fail(kInternalError, "block not found: " + block.error().Message());
  // Verbosity 0 returns the whole serialized block as hex; it is checked after the fetch, so an
  // unknown hash fails first at any verbosity.
  if (verbosity == 0) return Reply::Ok(jsonString(HexEncode(block->Serialize())));
  return Reply::Ok(blockObject(block->Header, *hash, nextOnMainChain(bc_, *hash, block->Header.Height),
                               &*block, verbosity));
}

// One object per branch tip: the active tip, and the tips of the side branches
// with their length above the main chain and whether they are valid.
Reply Server::getChainTips(const Params&) {
  // The order and content of the tips come from the chain; each is written unchanged, including
  // its status text.
  std::string out;
  util::JSONWriter w(out);
  w.BeginArray();
  for (const auto& tip : bc_.GetChainTips()) {
    w.BeginObject();
    w.Member("branchlen", tip.BranchLen);
    w.Member("hash", HexEncode(tip.Hash));
    w.Member("height", tip.Height);
    w.Member("status", tip.Status);
    w.EndObject();
  }
  w.EndArray();
  return Reply::Ok(std::move(out));
}

Reply Server::getRawTransaction(const Params& p) {
  if (p.empty()) return Reply::Fail(kInvalidParams, "txid required");
  auto txid = parseHash(p[0]);
  if (!txid) return Reply::Fail(kInvalidParams, txid.error().Message());
  bool verbose = false;
  if (p.size() > 1) {
    auto b = toBool(p[1]);
    verbose = b.ok() && *b;
  }
  // The memory pool is tried first; a pooled transaction has no block hash, so txToJSON gets an
  // empty optional for it.
  primitives::TxRef tx = pool_.Get(*txid);
  std::optional<Hash32> blockHash;
  if (!tx) {
    auto found = bc_.GetTransactionWithBlockHash(*txid);
    // Absence from both pool and chain gets the distinct kTxNotFound code, not an internal error.
    if (!found) return Reply::Fail(kTxNotFound, "transaction not found");
    tx = std::move(found->Tx);
    blockHash = found->BlockHash;
  }
  // Non-verbose output is the serialized transaction in hex, whether it was found in the pool or
  // the chain.
  if (!verbose) return Reply::Ok(jsonString(HexEncode(tx->Serialize())));
  std::string out;
  util::JSONWriter w(out);
  txToJSON(w, *tx, blockHash);
  return Reply::Ok(std::move(out));
}

}  // namespace crvn::rpc

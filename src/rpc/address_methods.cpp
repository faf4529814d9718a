// Address methods: validateaddress, getaddresstransactions, getaddressutxos,
// getaddressbalance. Addresses of either network select the same 20-byte hash.
#include "crypto/base58.h"
#include "primitives/p2pkh.h"
#include "rpc/params.h"
#include "rpc/server.h"
#include "rpc/tx_json.h"
#include "util/hex.h"

namespace crvn::rpc {
using util::HexEncode;

namespace {

// Used when the second getaddresstransactions parameter is missing, not an integer, or not above
// zero.
constexpr int64_t kDefaultTxLimit = 50;

// The 20-byte hash of a decodable address; nullopt when it does not decode or
// its payload has another length. err receives the decoder's reason.
std::optional<Hash20> decodeAddress(std::string_view text, std::string& err) {
  // Only the decoded payload's length is checked here; nothing about the network is compared.
  auto decoded = crypto::Base58CheckDecode(text);
  if (!decoded) {
    err = decoded.error().Message();
    return std::nullopt;
  }
  if (decoded->payload.size() != 20) {
    err = "expected 20-byte pubkey hash";
    return std::nullopt;
  }
  Hash20 h;
  std::copy(decoded->payload.begin(), decoded->payload.end(), h.begin());
  return h;
}

// The common checks; on success text and hash are set.
std::optional<Reply> addressParam(const Params& p, std::string& text, Hash20& hash) {
  // Each failure is kInvalidParams; for an undecodable address the decoder's reason is appended to
  // the message.
  if (p.empty()) return Reply::Fail(kInvalidParams, "address required");
  if (!p[0].is_string()) return Reply::Fail(kInvalidParams, "address must be a string");
  text = p[0].get<std::string>();
  std::string err;
  auto h = decodeAddress(text, err);
  if (!h) return Reply::Fail(kInvalidParams, "invalid address: " + err);
  hash = *h;
  return std::nullopt;
}

// Counts the block itself: tip 100 and height 98 give 3; a height above the tip gives 0 instead of
// wrapping.
uint64_t confirmations(uint64_t tip, uint64_t height) { return tip >= height ? tip - height + 1 : 0; }

}  // namespace

Reply Server::validateAddress(const Params& p) {
  if (p.empty()) return Reply::Fail(kInvalidParams, "address required");
  if (!p[0].is_string()) return Reply::Fail(kInvalidParams, "address must be a string");
  const std::string& text = p[0].get_ref<const std::string&>();
  std::string err;
  // An undecodable address is not an error here: the reply is an object with isvalid false and
  // only the address beside it.
  auto hash = decodeAddress(text, err);
  std::string out;
  util::JSONWriter w(out);
  w.BeginObject();
  w.Member("address", text);
  if (hash) {
    w.Member("ismine", false);
    w.Member("isscript", false);
    w.Member("isvalid", true);
    w.Member("iswatchonly", false);
    // The script is rebuilt from the hash alone, so it is the pay-to-pubkey-hash form whatever the
    // address text was.
    w.Member("scriptPubKey", HexEncode(primitives::P2PKHScript(*hash)));
  } else {
    w.Member("isvalid", false);
  }
  w.EndObject();
  return Reply::Ok(std::move(out));
}

Reply Server::getAddressTransactions(const Params& p) {
  std::string text;
  Hash20 hash;
  // A returned reply means a parameter check failed, and it is sent as is.
  if (auto fail = addressParam(p, text, hash)) return std::move(*fail);
  int64_t limit = kDefaultTxLimit;
  if (p.size() > 1) {
    auto v = toInt(p[1]);
    if (v && *v > 0) limit = *v;
  }
  // limit is passed through unchanged; how many records come back and in what order is decided by
  // the chain lookup.
  auto records = bc_.GetTransactionsByAddress(hash, limit);
  if (!records) return Reply::Fail(kInternalError, "address lookup failed: " + records.error().Message());
  // The tip is read once, after the lookup, so every record's confirmations use the same height.
  const uint64_t tip = bc_.BestHeight();
  const Bytes script = primitives::P2PKHScript(hash);
  std::string out;
  util::JSONWriter w(out);
  w.BeginArray();
  for (const auto& rec : *records) {
    int64_t amount = 0;
    // Only outputs paying exactly this address's P2PKH script are summed, and inputs spending from
    // it are not subtracted, so amount is what the transaction paid to the address.
    for (const auto& o : rec.Tx->Outputs) {
      // A signed 64-bit total that wraps like the chain's own sums.
      if (o.ScriptPubKey == script) {
        amount = static_cast<int64_t>(static_cast<uint64_t>(amount) + static_cast<uint64_t>(o.Value));
      }
    }
    w.BeginObject();
    w.Member("address", text);
    w.Member("amount", atomsToCoins(amount));
    w.Member("blockhash", HexEncode(rec.BlockHash));
    w.Member("confirmations", confirmations(tip, rec.Height));
    w.Member("fee", uint64_t{0});
    w.Member("height", rec.Height);
    w.Member("status", std::string_view("confirmed"));
    w.Member("timestamp", rec.Timestamp);
    w.Member("txid", HexEncode(rec.Tx->TxID()));
    w.Member("type", std::string_view(rec.Tx->IsCoinbase() ? "coinbase" : "received"));
    w.EndObject();
  }
  w.EndArray();
  return Reply::Ok(std::move(out));
}

Reply Server::getAddressUTXOs(const Params& p) {
  std::string text;
  Hash20 hash;
  if (auto fail = addressParam(p, text, hash)) return std::move(*fail);
  auto utxos = bc_.UTXOSet().GetUTXOsByAddress(hash);
  if (!utxos) return Reply::Fail(kInternalError, "UTXO lookup failed: " + utxos.error().Message());
  const uint64_t tip = bc_.BestHeight();
  std::string out;
  // Roughly 200 bytes per UTXO object plus the two brackets, so the string seldom reallocates.
  out.reserve(utxos->size() * 200 + 2);
  util::JSONWriter w(out);
  w.BeginArray();
  for (const auto& u : *utxos) {
    w.BeginObject();
    w.Member("confirmations", confirmations(tip, u.Height));
    w.Member("height", u.Height);
    w.Member("txid", HexEncode(u.TxID));
    w.Member("value", atomsToCoins(u.Value));
    w.Member("value_atoms", u.Value);
    // u.Index is widened so the writer emits an unsigned number.
    w.Member("vout", uint64_t{u.Index});
    w.EndObject();
  }
  w.EndArray();
  return Reply::Ok(std::move(out));
}

Reply Server::getAddressBalance(const Params& p) {
  std::string text;
  Hash20 hash;
  if (auto fail = addressParam(p, text, hash)) return std::move(*fail);
  // Balance comes from the UTXO set, so only unspent outputs count; the same value is given in
  // coins and in atoms.
  const int64_t balance = bc_.UTXOSet().Balance(hash);
  std::string out;
  util::JSONWriter w(out);
  w.BeginObject();
  w.Member("address", text);
  w.Member("balance", atomsToCoins(balance));
  w.Member("balance_atoms", balance);
  w.EndObject();
  return Reply::Ok(std::move(out));
}

}  // namespace crvn::rpc

// The address methods: history, balance and unspent outputs of the
// simulated wallets, and address validation.
#include <optional>

#include "devnode/address.h"
#include "devnode/json_build.h"
#include "devnode/rpc_methods.h"

namespace tovrenna {
namespace {

constexpr int kInvalidAddress = -5;
constexpr int kInvalidParameter = -8;

// The wallet of an address parameter, -1 for a valid address no simulated
// wallet owns; std::nullopt (with `*fail` set) for an invalid one.
std::optional<int> AddressParam(const JsonValue& v, const RpcContext& c, RpcOutcome* fail) {
  if (!v.is_string() || !CheckAddress(v.str()).valid) {
    *fail = RpcOutcome::Fail(kInvalidAddress, "Invalid address");
    return std::nullopt;
  }
  return c.chain->WalletIndex(std::string(v.str()));
}

// tip - height + 1 is the number of confirmations, 1 for an output in the tip block. The height
// must not exceed the tip, or the unsigned subtraction wraps and the output counts as mature.
bool Mature(const WalletOutput& o, uint64_t tip) { return !o.coinbase || tip - o.height + 1 >= kCoinbaseMaturity; }

}  // namespace

// Lists a wallet's transactions up to the tip, at most `limit` of them. p[0] is read without a
// size check here and in the other address methods, because CallMethod has already enforced the
// minimum count.
RpcOutcome GetAddressTransactions(std::span<const JsonValue> p, const RpcContext& c) {
  RpcOutcome fail;
  std::optional<int> w = AddressParam(p[0], c, &fail);
  if (!w) return fail;
  uint64_t limit = 50;
  if (p.size() > 1) {
    std::optional<uint64_t> l = AsCount(p[1]);
    // AsCount lets 0 through, so it is refused separately.
    if (!l || *l == 0) return RpcOutcome::Fail(kInvalidParameter, "limit must be a positive integer");
    limit = *l;
  }
  ArrBuilder out(c.arena);
  // A valid address outside the simulated wallets has no history; that is an empty list, not an
  // error.
  if (*w < 0) return RpcOutcome::Ok(out.Done());
  // A value no block height takes, so the first entry builds its block.
  uint64_t built = UINT64_MAX;
  Block b;
  for (auto [h, i] : c.chain->WalletTxs(*w, c.tip, limit)) {
    // The last block is kept, so neighbouring entries of the same height share one BuildBlock
    // call.
    if (h != built) {
      b = c.chain->BuildBlock(h);
      built = h;
    }
    const TxRecord& t = b.txs[i];
    int64_t received = 0;
    // Sums the outputs paying this wallet, including those that return to it when it is also the
    // sender. If it spends 5 coins and 1.9 come back, the entry shows sent 5 and received 1.9, not
    // the difference.
    for (size_t n = 0; n < t.tx.vout.size(); ++n) {
      if (t.out_owner[n] == *w) received += t.tx.vout[n].value;
    }
    out.Add(ObjBuilder(c.arena)
                .Str("txid", HashToHex(t.txid))
                .Int("height", static_cast<int64_t>(h))
                .Str("blockhash", HashToHex(b.hash))
                .Int("time", b.header.time)
                .Int("confirmations", static_cast<int64_t>(c.tip - h + 1))
                .Add("received", Coins(received))
                .Add("sent", Coins(t.in_owner == *w ? t.in_value : 0))
                .Done());
  }
  return RpcOutcome::Ok(out.Done());
}

// Adds up the wallet's outputs; an address no wallet owns skips the loop and reports zeros.
RpcOutcome GetAddressBalance(std::span<const JsonValue> p, const RpcContext& c) {
  RpcOutcome fail;
  std::optional<int> w = AddressParam(p[0], c, &fail);
  if (!w) return fail;
  int64_t balance = 0, immature = 0, received = 0, unspent = 0;
  if (*w >= 0) {
    for (const WalletOutput& o : c.chain->WalletOutputs(*w, c.tip)) {
      // Counted before the spent test, so "received" is a lifetime total, while "balance" and
      // "immature" split what is still unspent.
      received += o.value;
      if (o.spent) continue;
      ++unspent;
      (Mature(o, c.tip) ? balance : immature) += o.value;
    }
  }
  return RpcOutcome::Ok(ObjBuilder(c.arena)
                            .Add("balance", Coins(balance))
                            .Add("immature", Coins(immature))
                            .Add("received", Coins(received))
                            .Int("utxos", unspent)
                            .Done());
}

// Walks the same outputs as GetAddressBalance, so without a change of tip the number of entries
// equals its "utxos".
RpcOutcome GetAddressUtxos(std::span<const JsonValue> p, const RpcContext& c) {
  RpcOutcome fail;
  std::optional<int> w = AddressParam(p[0], c, &fail);
  if (!w) return fail;
  ArrBuilder out(c.arena);
  if (*w < 0) return RpcOutcome::Ok(out.Done());
  uint64_t built = UINT64_MAX;
  Block b;
  for (const WalletOutput& o : c.chain->WalletOutputs(*w, c.tip)) {
    // Tested before the block is built, so a spent output costs no BuildBlock call.
    if (o.spent) continue;
    if (o.height != built) {
      b = c.chain->BuildBlock(o.height);
      built = o.height;
    }
    // The output record holds positions (height, tx_index, vout); the txid and the script come
    // from the block built again at that height.
    const TxRecord& t = b.txs[o.tx_index];
    out.Add(ObjBuilder(c.arena)
                .Str("address", c.chain->WalletAddress(*w))
                .Str("txid", HashToHex(t.txid))
                .Int("vout", o.vout)
                .Add("value", Coins(o.value))
                .Int("satoshis", o.value)
                .Str("scriptPubKey", ToHex(t.tx.vout[o.vout].script))
                .Int("height", static_cast<int64_t>(o.height))
                .Int("confirmations", static_cast<int64_t>(c.tip - o.height + 1))
                .Bool("coinbase", o.coinbase)
                .Bool("spendable", Mature(o, c.tip))
                .Done());
  }
  return RpcOutcome::Ok(out.Done());
}

// An invalid address is a successful call with "isvalid" false and the reason in "error"; a
// parameter that is not a string is what makes the call itself fail.
RpcOutcome ValidateAddress(std::span<const JsonValue> p, const RpcContext& c) {
  if (!p[0].is_string()) return RpcOutcome::Fail(kInvalidParameter, "address must be a string");
  AddressCheck r = CheckAddress(p[0].str());
  ObjBuilder o(c.arena);
  if (!r.valid) return RpcOutcome::Ok(o.Bool("isvalid", false).Str("error", r.reason).Done());
  // The script is rebuilt from the 20-byte hash in the address. It is a pay-to-key-hash script,
  // hence the fixed false for "isscript" and "iswitness".
  return RpcOutcome::Ok(o.Bool("isvalid", true)
                            .Str("address", p[0].str())
                            .Str("scriptPubKey", ToHex(PayToKeyHashScript(r.hash160)))
                            .Bool("isscript", false)
                            .Bool("iswitness", false)
                            .Str("network", r.testnet ? "test" : "main")
                            .Int("version", r.version)
                            .Str("hash160", ToHex(r.hash160))
                            .Done());
}

}  // namespace tovrenna

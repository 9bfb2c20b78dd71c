// JSON forms of blocks, transactions and scripts.
#include <cstdio>
#include <string>

#include "crypto/keys/keys.h"
#include "devnode/json_build.h"
#include "devnode/rpc_methods.h"

namespace tovrenna {
namespace {

// Matches OP_DUP OP_HASH160, a push of 20 bytes (0x14), OP_EQUALVERIFY OP_CHECKSIG: 3 + 20 + 2 =
// 25 bytes. The size test comes first and keeps the indexing in range.
bool IsPayToKeyHash(std::span<const uint8_t> s) {
  return s.size() == 25 && s[0] == 0x76 && s[1] == 0xa9 && s[2] == 0x14 && s[23] == 0x88 && s[24] == 0xac;
}

// Names the non-push opcodes Asm knows; nullptr makes it print the byte in hex instead. 0x00
// belongs here because Asm does not treat it as a push.
const char* OpName(uint8_t op) {
  switch (op) {
    case 0x00: return "0";
    case 0x6a: return "OP_RETURN";
    case 0x76: return "OP_DUP";
    case 0x87: return "OP_EQUAL";
    case 0x88: return "OP_EQUALVERIFY";
    case 0xa9: return "OP_HASH160";
    case 0xac: return "OP_CHECKSIG";
    default: return nullptr;
  }
}

// The readable form of a script: data pushes in hex, known opcodes by name;
// a push that runs past the end is shown as "[error]", as nodes do.
std::string Asm(std::span<const uint8_t> s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (!out.empty()) out.push_back(' ');
    uint8_t op = s[i++];
    size_t len = 0;
    bool push = true;
    // Opcodes 1 to 75 are themselves the length of the data that follows.
    if (op >= 1 && op <= 75) {
      len = op;
    } else if (op >= 0x4c && op <= 0x4e) {
      // 0x4c, 0x4d and 0x4e are followed by a length of 1, 2 or 4 bytes, lowest byte first: 4d 00
      // 01 announces 256 bytes.
      size_t width = op == 0x4c ? 1 : op == 0x4d ? 2 : 4;
      if (s.size() - i < width) return out + "[error]";
      for (size_t k = 0; k < width; ++k) len |= static_cast<size_t>(s[i + k]) << (8 * k);
      i += width;
    } else {
      push = false;
    }
    if (push) {
      // Compared with the bytes left rather than as i + len, which cannot overflow since i never
      // passes the size.
      if (s.size() - i < len) return out + "[error]";
      out += ToHex(s.subspan(i, len));
      i += len;
    } else if (const char* name = OpName(op)) {
      out += name;
    } else {
      char buf[16];
      // The prefix is 11 characters, plus two hex digits and the terminator: 14 of the 16 bytes.
      std::snprintf(buf, sizeof buf, "OP_UNKNOWN_%02x", op);
      out += buf;
    }
  }
  return out;
}

std::string Hex32(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

}  // namespace

// Gives the mainnet address of a pay-to-key-hash script and an empty string for other scripts,
// which TxJson reads as "no address".
std::string ScriptAddress(std::span<const uint8_t> script) {
  if (!IsPayToKeyHash(script)) return "";
  // Skips the three leading bytes 76 a9 14 and takes the 20-byte hash.
  Result<std::string> a = Base58CheckEncode(kMainnetVersion, script.subspan(3, 20));
  return a.ok() ? a.value() : "";
}

// `raw` and `txid` must belong to `tx`: the size and hex fields come from `raw`, the rest from
// `tx`, and nothing here compares them.
JsonValue TxJson(const Tx& tx, std::span<const uint8_t> raw, const Hash32& txid, JsonArena* a) {
  ArrBuilder vin(a);
  for (const TxIn& in : tx.vin) {
    ObjBuilder o(a);
    // A coinbase input spends no earlier output, so its script is shown as plain hex in place of a
    // txid, an index and a scriptSig.
    if (in.is_coinbase()) {
      o.Str("coinbase", ToHex(in.script));
    } else {
      o.Str("txid", HashToHex(in.prev_txid)).Int("vout", in.prev_index);
      o.Add("scriptSig", ObjBuilder(a).Str("asm", Asm(in.script)).Str("hex", ToHex(in.script)).Done());
    }
    vin.Add(o.Int("sequence", in.sequence).Done());
  }
  ArrBuilder vout(a);
  for (size_t n = 0; n < tx.vout.size(); ++n) {
    const TxOut& out = tx.vout[n];
    ObjBuilder spk(a);
    spk.Str("asm", Asm(out.script)).Str("hex", ToHex(out.script));
    std::string address = ScriptAddress(out.script);
    if (!address.empty()) {
      spk.Str("type", "pubkeyhash").Str("address", address);
    } else {
      // The emptiness test guards the read of the first byte; an empty script is "nonstandard".
      spk.Str("type", !out.script.empty() && out.script[0] == 0x6a ? "nulldata" : "nonstandard");
    }
    vout.Add(ObjBuilder(a).Add("value", Coins(out.value)).Int("n", static_cast<int64_t>(n))
                 .Add("scriptPubKey", spk.Done()).Done());
  }
  // One size serves for "size" and "vsize", and the weight is four times that, as for a
  // transaction without witness data. "hash" equals "txid" for the same reason.
  auto size = static_cast<int64_t>(raw.size());
  return ObjBuilder(a)
      .Str("txid", HashToHex(txid))
      .Str("hash", HashToHex(txid))
      .Int("version", tx.version)
      .Int("size", size)
      .Int("vsize", size)
      .Int("weight", size * 4)
      .Int("locktime", tx.locktime)
      .Add("vin", vin.Done())
      .Add("vout", vout.Done())
      .Str("hex", ToHex(raw))
      .Done();
}

// The block must not lie above ctx.tip: the confirmations are an unsigned difference, 1 for the
// tip itself.
JsonValue BlockJson(const Block& b, int verbosity, const RpcContext& ctx) {
  JsonArena* a = ctx.arena;
  Chain& chain = *ctx.chain;
  ArrBuilder txs(a);
  for (const TxRecord& t : b.txs) {
    // Verbosity 2 expands each transaction; below that the list holds txids. Verbosity 0 is
    // handled in GetBlock and does not get here.
    txs.Add(verbosity >= 2 ? TxJson(t.tx, t.raw, t.txid, a) : a->MakeString(HashToHex(t.txid)));
  }
  // Block times only grow, so the median of the last eleven is the sixth.
  uint64_t median_height = b.height >= 10 ? b.height - 5 : b.height / 2;
  auto size = static_cast<int64_t>(b.size);
  ObjBuilder o(a);
  o.Str("hash", HashToHex(b.hash))
      .Int("confirmations", static_cast<int64_t>(ctx.tip - b.height + 1))
      .Int("size", size)
      .Int("strippedsize", size)
      .Int("weight", size * 4)
      .Int("height", static_cast<int64_t>(b.height))
      .Int("version", b.header.version)
      .Str("versionHex", Hex32(static_cast<uint32_t>(b.header.version)))
      .Str("merkleroot", HashToHex(b.header.merkle_root))
      .Add("tx", txs.Done())
      .Int("time", b.header.time)
      .Int("mediantime", chain.BlockTime(median_height))
      .Int("nonce", b.header.nonce)
      .Str("bits", Hex32(b.header.bits))
      .Num("difficulty", chain.Difficulty())
      .Str("chainwork", chain.ChainWork(b.height))
      .Int("nTx", static_cast<int64_t>(b.txs.size()));
  // Block 0 has no predecessor and the tip no known successor, so a client walking the chain stops
  // where the link is missing.
  if (b.height > 0) o.Str("previousblockhash", HashToHex(b.header.prev));
  if (b.height < ctx.tip) o.Str("nextblockhash", HashToHex(chain.BlockHash(b.height + 1)));
  return o.Done();
}

}  // namespace tovrenna

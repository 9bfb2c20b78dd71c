// The node methods over the simulated chain.
#include "devnode/rpc_methods.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "crypto/hash/hash.h"
#include "devnode/json_build.h"

namespace tovrenna {
namespace {

using Params = std::span<const JsonValue>;

constexpr int kInvalidParameter = -8;
// Compared with the summed raw bytes, not with the memory the entries take.
constexpr size_t kMempoolMaxBytes = 64 * 1000 * 1000;

// Eight digits and the terminator fill the buffer; zero padding keeps the width fixed, so 0xffff
// becomes "0000ffff".
std::string Hex32(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

RpcOutcome BadHash(std::string_view what) {
  return RpcOutcome::Fail(kInvalidParameter, std::string(what) + " must be 64 hexadecimal characters");
}

// Describes the node at c.tip, which was fixed when the request body arrived, so the fields agree
// with each other.
RpcOutcome GetBlockchainInfo(Params, const RpcContext& c) {
  Chain& ch = *c.chain;
  // Never below the tip, so the progress stays at most 1. The + 1 on both sides counts block 0:
  // tip 999 with 4999 headers gives 1000 / 5000 = 0.2.
  uint64_t headers = std::max(c.tip, ch.params().peer_height);
  // The middle of the last eleven blocks: tip 20 gives 15, out of 10 to 20. With fewer blocks it
  // is the middle of the whole chain, so tip 4 gives 2. GetBlockTemplate and BlockJson use the
  // same rule.
  uint64_t median = c.tip >= 10 ? c.tip - 5 : c.tip / 2;
  return RpcOutcome::Ok(ObjBuilder(c.arena)
      .Str("chain", "main")
      .Int("blocks", static_cast<int64_t>(c.tip))
      .Int("headers", static_cast<int64_t>(headers))
      .Str("bestblockhash", HashToHex(ch.BlockHash(c.tip)))
      .Num("difficulty", ch.Difficulty())
      .Int("time", ch.BlockTime(c.tip))
      .Int("mediantime", ch.BlockTime(median))
      .Num("verificationprogress", static_cast<double>(c.tip + 1) / static_cast<double>(headers + 1))
      .Bool("initialblockdownload", ch.Syncing(c.elapsed))
      .Str("chainwork", ch.ChainWork(c.tip))
      .Bool("pruned", false)
      .Str("warnings", "")
      .Done());
}

RpcOutcome GetBlockHash(Params p, const RpcContext& c) {
  std::optional<uint64_t> h = AsCount(p[0]);
  if (!h) return RpcOutcome::Fail(kInvalidParameter, "height must be a non-negative integer");
  // The hash chain is built ahead, up to the peers' height, so without this test a syncing node
  // would hand out blocks it has not reached.
  if (*h > c.tip) return RpcOutcome::Fail(kInvalidParameter, "Block height out of range");
  return RpcOutcome::Ok(c.arena->MakeString(HashToHex(c.chain->BlockHash(*h))));
}

// Finds the block by hash among those up to the tip, then builds it again from its height.
RpcOutcome GetBlock(Params p, const RpcContext& c) {
  if (!p[0].is_string()) return BadHash("blockhash");
  std::optional<Hash32> hash = HashFromHex(p[0].str());
  if (!hash) return BadHash("blockhash");
  int verbosity = 1;
  if (p.size() > 1) {
    // AsCount gives nothing for a boolean, so the order of the two tests below does not matter;
    // true means 1 and false means 0. Values such as 1.5 or 3 fall through to the error.
    std::optional<uint64_t> v = AsCount(p[1]);
    if (p[1].is_bool()) {
      verbosity = p[1].boolean() ? 1 : 0;
    } else if (v && *v <= 2) {
      verbosity = static_cast<int>(*v);
    } else {
      return RpcOutcome::Fail(kInvalidParameter, "verbosity must be 0, 1 or 2");
    }
  }
  std::optional<uint64_t> height = c.chain->FindBlock(*hash, c.tip);
  if (!height) return RpcOutcome::Fail(-5, "Block not found");
  Block b = c.chain->BuildBlock(*height);
  // The serialized block in hex, a bare string instead of an object.
  if (verbosity == 0) return RpcOutcome::Ok(c.arena->MakeString(ToHex(b.Serialize())));
  return RpcOutcome::Ok(BlockJson(b, verbosity, c));
}

// Looks in the mempool first, then in the chain up to the tip. Verbose replies from the chain
// carry the block fields as well; those from the mempool do not, as there is no block yet.
RpcOutcome GetRawTransaction(Params p, const RpcContext& c) {
  if (!p[0].is_string()) return BadHash("txid");
  std::optional<Hash32> txid = HashFromHex(p[0].str());
  if (!txid) return BadHash("txid");
  bool verbose = false;
  if (p.size() > 1) {
    if (p[1].is_bool()) {
      verbose = p[1].boolean();
    } else if (p[1].is_number()) {
      // A number other than 0 counts as true, so 1 and 2 behave alike.
      verbose = p[1].number() != 0;
    } else {
      return RpcOutcome::Fail(kInvalidParameter, "verbose must be a boolean or a number");
    }
  }
  for (const MempoolEntry& e : c.chain->mempool()) {
    if (e.txid != *txid) continue;
    if (!verbose) return RpcOutcome::Ok(c.arena->MakeString(ToHex(e.raw)));
    // SendRawTransaction stores bytes without decoding them, so this can fail for an entry that is
    // legitimately in the pool.
    std::optional<Tx> tx = DecodeTx(e.raw);
    if (tx) return RpcOutcome::Ok(TxJson(*tx, e.raw, e.txid, c.arena));
    // Accepted as hex but not a transaction this node can decode.
    auto size = static_cast<int64_t>(e.raw.size());
    return RpcOutcome::Ok(ObjBuilder(c.arena).Str("txid", HashToHex(e.txid)).Str("hash", HashToHex(e.txid))
                              .Int("size", size).Int("vsize", size).Str("hex", ToHex(e.raw)).Done());
  }
  std::optional<std::pair<uint64_t, int>> where = c.chain->FindTx(*txid, c.tip);
  if (!where) return RpcOutcome::Fail(-5, "No such mempool or blockchain transaction");
  Block b = c.chain->BuildBlock(where->first);
  // Refers into `b`, which must stay alive while `t` is used.
  const TxRecord& t = b.txs[where->second];
  if (!verbose) return RpcOutcome::Ok(c.arena->MakeString(ToHex(t.raw)));
  // TxJson returns a finished object, so its members are copied into a new builder before the
  // block fields are added. Their keys are string literals and outlive both.
  JsonValue base = TxJson(t.tx, t.raw, t.txid, c.arena);
  ObjBuilder o(c.arena);
  for (const JsonMember& m : base.members()) o.Add(m);
  return RpcOutcome::Ok(o.Str("blockhash", HashToHex(b.hash))
                            .Int("confirmations", static_cast<int64_t>(c.tip - b.height + 1))
                            .Int("time", b.header.time)
                            .Int("blocktime", b.header.time)
                            .Done());
}

// Adds the bytes to the mempool and answers with their hash as the txid. The checks run in order:
// readable hex, already pooled, already in a block, room left.
RpcOutcome SendRawTransaction(Params p, const RpcContext& c) {
  std::optional<std::vector<uint8_t>> raw;
  // An empty string is kept from FromHex so that it ends in the decode error below.
  if (p[0].is_string() && !p[0].str().empty()) raw = FromHex(p[0].str());
  if (!raw) return RpcOutcome::Fail(-22, "TX decode failed: expected a non-empty hex string of even length");
  Hash32 txid = Hash256(*raw).value();
  std::vector<MempoolEntry>& pool = c.chain->mempool();
  for (const MempoolEntry& e : pool) {
    // Sending the same bytes again succeeds with the same txid and adds no second entry, so a
    // client may retry.
    if (e.txid == txid) return RpcOutcome::Ok(c.arena->MakeString(HashToHex(txid)));
  }
  if (c.chain->FindTx(txid, c.tip)) return RpcOutcome::Fail(-27, "Transaction already in block chain");
  // The sum may reach 64,000,000 exactly; one byte more is refused. No entry is evicted to make
  // room.
  if (c.chain->mempool_bytes() + raw->size() > kMempoolMaxBytes) return RpcOutcome::Fail(-26, "mempool full");
  // The hash and the size check have to come first, since the bytes are moved out of `raw` here.
  // c.now is the time the request body was taken up.
  pool.push_back({txid, std::move(*raw), c.now});
  return RpcOutcome::Ok(c.arena->MakeString(HashToHex(txid)));
}

// Both fees are 1000 base units, shown as 0.00001 coins.
RpcOutcome GetMempoolInfo(Params, const RpcContext& c) {
  return RpcOutcome::Ok(ObjBuilder(c.arena)
                            .Bool("loaded", true)
                            .Int("size", static_cast<int64_t>(c.chain->mempool().size()))
                            .Int("bytes", static_cast<int64_t>(c.chain->mempool_bytes()))
                            .Int("maxmempool", static_cast<int64_t>(kMempoolMaxBytes))
                            .Add("mempoolminfee", Coins(1000))
                            .Add("minrelaytxfee", Coins(1000))
                            .Done());
}

// The peers: connected before the node started, each reporting the height
// it had then; one of them holds the network's best block.
RpcOutcome GetPeerInfo(Params, const RpcContext& c) {
  Chain& ch = *c.chain;
  // The peers are derived from the seed by arithmetic, not stored, so repeated calls show the same
  // peers with the same addresses.
  uint64_t seed = ch.params().seed;
  uint64_t peak = ch.params().peer_height;
  // The first hash byte modulo 5 gives 0 to 4, so there are 4 to 8 peers. The seed is hashed as it
  // lies in memory, so the count depends on the byte order of the machine.
  int count = 4 + static_cast<int>(Hash256(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&seed), sizeof seed)).value()[0] % 5);
  ArrBuilder out(c.arena);
  for (int i = 0; i < count; ++i) {
    // Peer 0 is at the peak and the others 0 to 3 blocks behind: with seed 1, peer 2 is (14 + 1) %
    // 4 = 3 behind.
    uint64_t behind = i == 0 ? 0 : static_cast<uint64_t>((i * 7 + seed) % 4);
    // Clamped at 0, because the unsigned subtraction would wrap for a peak lower than the lag.
    uint64_t start = peak > behind ? peak - behind : 0;
    char addr[32];
    // The last part runs from 10 to 209, so the text is at most 18 characters and fits the buffer.
    std::snprintf(addr, sizeof addr, "203.0.113.%d:9333", 10 + static_cast<int>((seed * 31 + i * 17) % 200));
    // One minute earlier for each further peer, plus up to 49 seconds from the seed, so each
    // connection predates the start time.
    auto connected = static_cast<int64_t>(ch.params().start_time - 60 * (i + 1) - static_cast<int64_t>(seed % 50));
    // Grows with the elapsed time, so the byte counters do not run backwards between calls as long
    // as the clock does not.
    auto traffic = static_cast<int64_t>(c.elapsed * 1500) + 4096 * (i + 1);
    out.Add(ObjBuilder(c.arena)
                .Int("id", i)
                .Str("addr", addr)
                .Str("services", "0000000000000409")
                .Bool("relaytxes", true)
                .Int("lastsend", c.now - i % 3)
                .Int("lastrecv", c.now - (i + 1) % 3)
                .Int("bytessent", traffic / 3)
                .Int("bytesrecv", traffic + static_cast<int64_t>(c.tip) * 300)
                .Int("conntime", connected)
                .Int("timeoffset", 0)
                .Num("pingtime", static_cast<double>(50 + 10 * i) / 1000)
                .Int("version", 70016)
                .Str("subver", "/Tovrenn:0.1.0/")
                .Bool("inbound", i % 3 == 2)
                .Int("startheight", static_cast<int64_t>(start))
                .Int("synced_headers", static_cast<int64_t>(std::max(start, c.tip)))
                .Int("synced_blocks", static_cast<int64_t>(std::min(start, c.tip)))
                .Int("banscore", 0)
                .Done());
  }
  return RpcOutcome::Ok(out.Done());
}

// Separates being set to mine from mining now: "generate" follows the option, while "hashespersec"
// is 0 during the sync as well.
RpcOutcome GetMiningInfo(Params, const RpcContext& c) {
  Chain& ch = *c.chain;
  bool mining = ch.params().mine && !ch.Syncing(c.elapsed);
  // A block takes about difficulty * 2^32 hashes, so dividing by the seconds per block gives the
  // rate: difficulty 1 at 10 seconds is about 429,496,730 per second. The interval is above 0 when
  // it comes from the option parser.
  double network = ch.Difficulty() * 4294967296.0 / ch.params().block_interval;
  auto pooled = static_cast<int64_t>(ch.mempool().size());
  return RpcOutcome::Ok(ObjBuilder(c.arena)
                            .Int("blocks", static_cast<int64_t>(c.tip))
                            .Int("currentblocktx", pooled)
                            .Num("difficulty", ch.Difficulty())
                            .Int("networkhashps", std::llround(network))
                            .Int("hashespersec", mining ? std::llround(ch.HashRate(c.tip)) : 0)
                            .Bool("generate", ch.params().mine)
                            .Int("genproclimit", ch.params().mine ? 1 : 0)
                            .Int("pooledtx", pooled)
                            .Str("chain", "main")
                            .Str("warnings", "")
                            .Done());
}

// Describes the block that would follow the tip, offering the whole mempool. The request object is
// checked for its type, but its contents are not read.
RpcOutcome GetBlockTemplate(Params p, const RpcContext& c) {
  if (!p.empty() && !p[0].is_object()) {
    return RpcOutcome::Fail(kInvalidParameter, "template request must be an object");
  }
  Chain& ch = *c.chain;
  // While syncing, the tip is not yet the block to build on, so the caller gets an error and can
  // ask again later.
  if (ch.Syncing(c.elapsed)) return RpcOutcome::Fail(-10, "Tovrenn devnode is downloading blocks...");
  ArrBuilder txs(c.arena);
  for (const MempoolEntry& e : ch.mempool()) {
    txs.Add(ObjBuilder(c.arena)
                .Str("data", ToHex(e.raw))
                .Str("txid", HashToHex(e.txid))
                .Str("hash", HashToHex(e.txid))
                .Add("depends", JsonValue::EmptyArray())
                .Int("weight", static_cast<int64_t>(e.raw.size()) * 4)
                .Done());
  }
  // Expands the compact form into 32 bytes, highest first. The top byte is the length and the
  // other three are the leading digits: 0x1d00ffff has length 29, so 00 ff ff go to positions 3, 4
  // and 5 and the rest stays zero.
  uint32_t bits = ch.Bits();
  std::array<uint8_t, 32> target{};
  int size = static_cast<int>(bits >> 24);
  for (int k = 0; k < 3; ++k) {
    int at = 32 - size + k;
    // Digits outside the 32 bytes are dropped: a length of 2 puts the third at position 32, one
    // past the end.
    if (at >= 0 && at < 32) target[at] = static_cast<uint8_t>(bits >> (8 * (2 - k)));
  }
  uint64_t median = c.tip >= 10 ? c.tip - 5 : c.tip / 2;
  std::string tip_hash = HashToHex(ch.BlockHash(c.tip));
  // "mintime" is one second past the median time and "curtime" at least one past the tip's, so the
  // proposed time moves forward even if the clock lags. "longpollid" joins the tip hash and the
  // pool size, so it changes with a new block or an added transaction.
  return RpcOutcome::Ok(ObjBuilder(c.arena)
      .Int("version", 0x20000000)
      .Add("rules", JsonValue::EmptyArray())
      .Str("previousblockhash", tip_hash)
      .Add("transactions", txs.Done())
      .Int("coinbasevalue", ch.Subsidy(c.tip + 1))
      .Str("longpollid", tip_hash + std::to_string(ch.mempool().size()))
      .Str("target", ToHex(target))
      .Int("mintime", ch.BlockTime(median) + 1)
      .Add("mutable", ArrBuilder(c.arena).Str("time").Str("transactions").Str("prevblock").Done())
      .Str("noncerange", "00000000ffffffff")
      .Int("sigoplimit", 80000)
      .Int("sizelimit", 4000000)
      .Int("weightlimit", 4000000)
      .Int("curtime", std::max(c.now, ch.BlockTime(c.tip) + 1))
      .Str("bits", Hex32(bits))
      .Int("height", static_cast<int64_t>(c.tip + 1))
      .Done());
}

// Ends nothing by itself: the flag travels through HandleOne into Reply::stop, beside a normal
// reply.
RpcOutcome Stop(Params, const RpcContext& c) {
  RpcOutcome o = RpcOutcome::Ok(c.arena->MakeString("Tovrenn devnode stopping"));
  o.stop = true;
  return o;
}

// One row of the dispatch table. Both bounds are inclusive, and the functions rely on them: one
// that reads p[0] without looking at the size needs min_params of at least 1.
struct Method {
  std::string_view name;
  size_t min_params, max_params;
  RpcOutcome (*fn)(Params, const RpcContext&);
};

// Searched from top to bottom by exact, case-sensitive name. A function that takes an optional
// parameter tests p.size() itself, or p.empty() as GetBlockTemplate does.
constexpr Method kMethods[] = {
    {"getblockchaininfo", 0, 0, GetBlockchainInfo},
    {"getblockhash", 1, 1, GetBlockHash},
    {"getblock", 1, 2, GetBlock},
    {"getrawtransaction", 1, 2, GetRawTransaction},
    {"sendrawtransaction", 1, 2, SendRawTransaction},
    {"getaddresstransactions", 1, 2, GetAddressTransactions},
    {"getaddressbalance", 1, 1, GetAddressBalance},
    {"getaddressutxos", 1, 1, GetAddressUtxos},
    {"getmempoolinfo", 0, 0, GetMempoolInfo},
    {"getpeerinfo", 0, 0, GetPeerInfo},
    {"getmininginfo", 0, 0, GetMiningInfo},
    {"getblocktemplate", 0, 1, GetBlockTemplate},
    {"validateaddress", 1, 1, ValidateAddress},
    {"stop", 0, 0, Stop},
};

}  // namespace

// Reads a JSON number as a whole, non-negative count: 3 and 3.0 give 3, while -1, 1.5 and "3" as a
// string give nothing. Callers word their own error.
std::optional<uint64_t> AsCount(const JsonValue& v) {
  if (!v.is_number()) return std::nullopt;
  double d = v.number();
  // Up to 2^53 doubles hold every whole number exactly.
  if (!(d >= 0) || d > 9007199254740992.0 || std::floor(d) != d) return std::nullopt;
  // The tests above make this cast well defined; writing the first as !(d >= 0) also catches NaN,
  // which fails every comparison.
  return static_cast<uint64_t>(d);
}

// Finds the method and checks the parameter count before calling it; types and ranges are left to
// the method.
RpcOutcome CallMethod(std::string_view method, Params params, const RpcContext& ctx) {
  for (const Method& m : kMethods) {
    if (m.name != method) continue;
    if (params.size() < m.min_params || params.size() > m.max_params) {
      std::string msg = "Invalid params: " + std::string(m.name) + " takes ";
      // Names a range when the bounds differ: "getblock takes 1 to 2 parameters, got 0", but
      // "getblockhash takes 1 parameter, got 0".
      msg += m.min_params == m.max_params ? std::to_string(m.min_params)
                                          : std::to_string(m.min_params) + " to " + std::to_string(m.max_params);
      msg += m.max_params == 1 && m.min_params == 1 ? " parameter" : " parameters";
      msg += ", got " + std::to_string(params.size());
      return RpcOutcome::Fail(-32602, msg);
    }
    return m.fn(params, ctx);
  }
  return RpcOutcome::Fail(-32601, "Method not found");
}

}  // namespace tovrenna

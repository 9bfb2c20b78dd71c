/*
 * Drives a DevnodeRpc in process, without HTTP, by handing it request bodies as text and checking
 * the parsed replies. The fixture sets up a chain at height 150 whose peers stand at 250, with a
 * clock that moves only when a test assigns now_. Method builds a body, Call sends it and stores
 * the parsed reply, and Result, Code, Str and Num read it. Several tests build a request from an
 * earlier reply, so they check that the methods agree with each other as well as with fixed
 * numbers.
 */
#include "devnode/rpc.h"

#include <gtest/gtest.h>

#include <deque>
#include <tuple>

#include "crypto/keys/keys.h"
#include "devnode/tx.h"
#include "json/reader.h"
#include "json/writer.h"

namespace tovrenna {
namespace {

// A node on a small chain whose clock the test sets.
class RpcTest : public ::testing::Test {
 protected:
  RpcTest() : rpc_(Params(), [this] { return now_; }) {}
  static ChainParams Params() {
    ChainParams p;
    // The node starts 100 blocks behind its peers and gains 100 a second, so it is still syncing
    // at time 0 and level with them after one second.
    p.start_height = 150;
    p.peer_height = 250;
    p.sync_rate = 100;
    p.block_interval = 1;
    return p;
  }

  // Sends one request; returns the reply parsed, keeping its text alive.
  const JsonValue& Call(const std::string& body, int* status = nullptr) {
    DevnodeRpc::Reply r = rpc_.Handle(body);
    if (status) *status = r.status;
    // Overwritten on each call, so stop_ speaks for the latest reply only.
    stop_ = r.stop;
    texts_.push_back(r.body);
    arenas_.emplace_back();
    // Parsing reads the stored copy, not the local reply: the values can point into the text,
    // which must outlive this call.
    tovrenna::Result<JsonValue> v = ReadJsonValue(texts_.back(), &arenas_.back());
    EXPECT_TRUE(v.ok()) << r.body;
    // A reply that fails to parse is replaced by a default value, so that there is still something
    // to return a reference to.
    values_.push_back(v.ok() ? v.value() : JsonValue());
    // The reference stays good across later calls, since appending to a deque leaves its elements
    // where they are.
    return values_.back();
  }
  // An address the chain has paid: the coinbase of block 100.
  std::string WalletAddress() {
    std::string hash = Str(Result(Method("getblockhash", "[100]")));
    // Verbosity 2 is needed because 1 would list bare txids, with no outputs to look into.
    JsonLookup b = Result(Method("getblock", "[\"" + hash + "\",2]"));
    const JsonValue& out = b->Find("tx")->items()[0].Find("vout")->items()[0];
    return Str(out.Find("scriptPubKey")->Find("address"));
  }
  // Pastes both strings in unescaped, so params must already be the text of a JSON value.
  const JsonValue& Method(const std::string& method, const std::string& params = "[]") {
    return Call(R"({"id":1,"method":")" + method + R"(","params":)" + params + "}");
  }
  static JsonLookup Result(const JsonValue& reply) { return reply.Find("result"); }
  // Gives 0 when there is no error or its code is not a number, so 0 stands for success in the
  // tests.
  static double Code(const JsonValue& reply) {
    JsonLookup e = reply.Find("error");
    JsonLookup c = e ? e->Find("code") : JsonLookup();
    return c && c->is_number() ? c->number() : 0;
  }
  // A missing or wrongly typed value becomes a text that no hash or address can equal, so a
  // comparison with a real one fails instead of crashing.
  static std::string Str(const JsonLookup& v) { return v && v->is_string() ? std::string(v->str()) : "<not a string>"; }
  static double Num(const JsonLookup& v) { return v && v->is_number() ? v->number() : -1e300; }

  double now_ = 0;
  bool stop_ = false;
  // Replies and what their values point into; deques keep them in place.
  std::deque<std::string> texts_;
  std::deque<JsonArena> arenas_;
  std::deque<JsonValue> values_;
  // Declared after now_, which its clock reads: members are built in order and destroyed in
  // reverse, so now_ exists for as long as rpc_ does.
  DevnodeRpc rpc_;
};

TEST_F(RpcTest, EchoesTheIdAndAnswersWithResultAndNullError) {
  const JsonValue& r = Call(R"({"id":"abc","jsonrpc":"1.0","method":"getblockchaininfo","params":[]})");
  EXPECT_EQ(Str(r.Find("id")), "abc");
  ASSERT_NE(r.Find("error"), nullptr);
  // After a success the error member must be present and null, not left out.
  EXPECT_TRUE(r.Find("error")->is_null());
  EXPECT_EQ(Num(Result(r)->Find("blocks")), 150);
  EXPECT_EQ(Num(Result(r)->Find("headers")), 250);
}

TEST_F(RpcTest, MalformedRequestsGetErrorObjects) {
  struct Case {
    const char* body;
    // The code shows how far a request got: -32700 for text that is not JSON, -32600 for JSON that
    // is no request, -32601 for an unknown method, -32602 for the wrong number or shape of
    // parameters, and the small codes for values the method itself refuses. So [1,2] gives
    // getblockhash -32602, while [151], one past the tip at time 0, gives -8.
    int code;
  } cases[] = {
      {"", -32700},
      {"{", -32700},
      {"not json", -32700},
      {R"({"method":"stop"} trailing)", -32700},
      {"[]", -32600},
      {"42", -32600},
      {R"({"params":[]})", -32600},
      {R"({"method":7})", -32600},
      {R"({"method":"getinfo"})", -32601},
      {R"({"method":"getblockcount"})", -32601},
      {R"({"method":"getblockhash","params":{"height":1}})", -32602},
      {R"({"method":"getblockhash","params":[]})", -32602},
      {R"({"method":"getblockhash","params":[1,2]})", -32602},
      {R"({"method":"getmempoolinfo","params":[1]})", -32602},
      {R"({"method":"getblockhash","params":["1"]})", -8},
      {R"({"method":"getblockhash","params":[1.5]})", -8},
      {R"({"method":"getblockhash","params":[-1]})", -8},
      {R"({"method":"getblockhash","params":[151]})", -8},
      {R"({"method":"getblock","params":["00"]})", -8},
      {R"({"method":"getblock","params":[")" "0000000000000000000000000000000000000000000000000000000000000000" R"("]})", -5},
      {R"({"method":"getrawtransaction","params":[")" "1111111111111111111111111111111111111111111111111111111111111111" R"(",true]})", -5},
      {R"({"method":"sendrawtransaction","params":[""]})", -22},
      {R"({"method":"sendrawtransaction","params":["abc"]})", -22},
      {R"({"method":"sendrawtransaction","params":["zz"]})", -22},
      {R"({"method":"sendrawtransaction","params":[12]})", -22},
      {R"({"method":"getaddressbalance","params":["nope"]})", -5},
      {R"({"method":"getaddresstransactions","params":["nope",5]})", -5},
      {R"({"method":"getblocktemplate","params":[{}]})", -10},  // still syncing
      {R"({"method":"getblocktemplate","params":[[]]})", -8},
  };
  for (const Case& c : cases) {
    int status = 0;
    const JsonValue& r = Call(c.body, &status);
    EXPECT_EQ(Code(r), c.code) << c.body;
    EXPECT_EQ(status, 500) << c.body;
    // The result member has to be there as null beside the error, so both a missing one and a real
    // value fail.
    EXPECT_TRUE(Result(r) && Result(r)->is_null()) << c.body;
  }
  EXPECT_FALSE(stop_);
}

TEST_F(RpcTest, BlockHashBlockAndTransactionsAgree) {
  std::string hash = Str(Result(Method("getblockhash", "[120]")));
  JsonLookup block = Result(Method("getblock", "[\"" + hash + "\",2]"));
  ASSERT_TRUE(block && block->is_object());
  EXPECT_EQ(Num(block->Find("height")), 120);
  // The block itself counts as one confirmation: 150 - 120 + 1 = 31.
  EXPECT_EQ(Num(block->Find("confirmations")), 31);
  EXPECT_EQ(Str(block->Find("previousblockhash")), Str(Result(Method("getblockhash", "[119]"))));
  JsonLookup txs = block->Find("tx");
  ASSERT_TRUE(txs && txs->is_array() && !txs->items().empty());
  const JsonValue& coinbase = txs->items()[0];
  std::string txid = Str(coinbase.Find("txid"));
  ASSERT_NE(coinbase.Find("vin"), nullptr);
  EXPECT_NE(coinbase.Find("vin")->items()[0].Find("coinbase"), nullptr);

  // The raw form hashes to the txid; the verbose form names the block.
  std::string hex = Str(Result(Method("getrawtransaction", "[\"" + txid + "\",false]")));
  // Checks the txid independently of the node, by hashing the decoded bytes and writing the hash
  // in its reversed display order.
  EXPECT_EQ(HashToHex(HashOf(*FromHex(hex))), txid);
  JsonLookup verbose = Result(Method("getrawtransaction", "[\"" + txid + "\",true]"));
  EXPECT_EQ(Str(verbose->Find("blockhash")), hash);
  EXPECT_EQ(Str(verbose->Find("hex")), hex);

  std::string raw_block = Str(Result(Method("getblock", "[\"" + hash + "\",0]")));
  // A block's hash covers its 80-byte header alone, which is the first 160 hex digits of the raw
  // block.
  EXPECT_EQ(HashToHex(HashOf(*FromHex(raw_block.substr(0, 160)))), hash);
}

TEST_F(RpcTest, SendRawTransactionReturnsTheTxidAndFillsTheMempool) {
  // Counts are compared with this one, so the test does not depend on the pool starting empty.
  double before = Num(Result(Method("getmempoolinfo"))->Find("size"));
  // Six bytes that DecodeTx would refuse: after the four of the version, 0xbe claims 190 inputs
  // with one byte left. The method is expected to take them all the same, and the mixed case shows
  // that later replies come back in lower case.
  const std::string hex = "0100deadBEEF";
  std::string txid = Str(Result(Method("sendrawtransaction", "[\"" + hex + "\"]")));
  EXPECT_EQ(txid, HashToHex(HashOf(*FromHex(hex))));
  EXPECT_EQ(Num(Result(Method("getmempoolinfo"))->Find("size")), before + 1);
  // Sending it again changes nothing.
  EXPECT_EQ(Str(Result(Method("sendrawtransaction", "[\"" + hex + "\"]"))), txid);
  EXPECT_EQ(Num(Result(Method("getmempoolinfo"))->Find("size")), before + 1);
  EXPECT_EQ(Str(Result(Method("getrawtransaction", "[\"" + txid + "\",false]"))), "0100deadbeef");
  EXPECT_EQ(Str(Result(Method("getrawtransaction", "[\"" + txid + "\",true]"))->Find("txid")), txid);
}

TEST_F(RpcTest, MiningInfoAndPeersFollowTheSimulation) {
  // Takes one sample of the node's height, hash rate, mining flag and best peer height, all at the
  // current now_.
  auto line = [&] {
    JsonLookup m = Result(Method("getmininginfo"));
    double best = 0;
    for (const JsonValue& p : Result(Method("getpeerinfo"))->items()) best = std::max(best, Num(p.Find("startheight")));
    return std::make_tuple(Num(m->Find("blocks")), Num(m->Find("hashespersec")), m->Find("generate")->boolean(), best);
  };
  auto [h0, hps0, gen0, best0] = line();
  EXPECT_EQ(h0, 150);
  EXPECT_EQ(hps0, 0);  // no mining while catching up
  EXPECT_TRUE(gen0);
  EXPECT_EQ(best0, 250);
  now_ = 3.5;
  auto [h1, hps1, gen1, best1] = line();
  // Syncing ends at 1 second with height 250; the remaining 2.5 seconds bring two whole blocks at
  // one a second, hence 252.
  EXPECT_EQ(h1, 252);
  EXPECT_GT(hps1, 100000);
  // The peers' reported start height stays put while the chain grows past it.
  EXPECT_EQ(best1, 250);
  EXPECT_EQ(Code(Method("getblocktemplate", "[{}]")), 0);
  // A template is for the block after the tip, 252 + 1. The same request gives -10 while the node
  // is syncing.
  EXPECT_EQ(Num(Result(Method("getblocktemplate", "[{}]"))->Find("height")), 253);
}

TEST_F(RpcTest, ValidateAddressChecksForReal) {
  std::vector<uint8_t> h(20, 9);
  std::string good = Base58CheckEncode(111, h).value();
  JsonLookup ok = Result(Method("validateaddress", "[\"" + good + "\"]"));
  EXPECT_TRUE(ok->Find("isvalid")->boolean());
  EXPECT_EQ(Str(ok->Find("network")), "test");
  std::string bad = good;
  // The replacement always differs from the old character, and both x and y are Base58 digits, so
  // it is the checksum that has to catch the change.
  bad.back() = bad.back() == 'x' ? 'y' : 'x';
  JsonLookup no = Result(Method("validateaddress", "[\"" + bad + "\"]"));
  EXPECT_FALSE(no->Find("isvalid")->boolean());
}

TEST_F(RpcTest, AddressMethodsAgreeWithEachOther) {
  // A wallet's unspent outputs add up to its balance.
  JsonLookup bal = Result(Method("getaddressbalance", "[\"" + WalletAddress() + "\"]"));
  double sum = 0;
  EXPECT_FALSE(Result(Method("getaddressutxos", "[\"" + WalletAddress() + "\"]"))->items().empty());
  for (const JsonValue& out : Result(Method("getaddressutxos", "[\"" + WalletAddress() + "\"]"))->items()) {
    sum += Num(out.Find("satoshis"));
  }
  // Balances are in coins and outputs in satoshis, so 1.5 coins must match 150000000. Immature
  // coinbase outputs are listed as unspent too, so they belong in the total. The tolerance of one
  // satoshi absorbs floating-point rounding.
  EXPECT_NEAR((Num(bal->Find("balance")) + Num(bal->Find("immature"))) * 1e8, sum, 1);
  EXPECT_EQ(Result(Method("getaddresstransactions", "[\"" + WalletAddress() + "\",3]"))->items().size(), 3u);
  // A valid address the chain never paid has an empty history.
  std::string stranger = Base58CheckEncode(50, std::vector<uint8_t>(20, 1)).value();
  EXPECT_TRUE(Result(Method("getaddressutxos", "[\"" + stranger + "\"]"))->items().empty());
  // The address is valid here, so -8 comes from the count of zero; a bad address would give -5.
  EXPECT_EQ(Code(Method("getaddresstransactions", "[\"" + stranger + "\",0]")), -8);
}

TEST_F(RpcTest, StopAnswersAndAsksTheNodeToEnd) {
  EXPECT_EQ(Str(Result(Method("stop"))), "Tovrenn devnode stopping");
  // Handle only reports the wish to stop; ending the server is left to its caller.
  EXPECT_TRUE(stop_);
}

TEST_F(RpcTest, BatchesAnswerEachRequest) {
  const JsonValue& r = Call(R"([{"id":1,"method":"getmempoolinfo"},{"id":2,"method":"nosuch"}])");
  ASSERT_TRUE(r.is_array());
  ASSERT_EQ(r.items().size(), 2u);
  // One failing request does not spoil the batch: replies keep the order of the requests, and each
  // has its own error.
  EXPECT_EQ(Code(r.items()[0]), 0);
  EXPECT_EQ(Code(r.items()[1]), -32601);
}

}  // namespace
}  // namespace tovrenna

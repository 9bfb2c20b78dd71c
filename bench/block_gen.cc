/*
 * Builds JSON reply bodies as text from a seeded random number generator. One Rng is passed by
 * reference through the helpers, so each draw, and the order of draws, shapes all the text that
 * follows; adding, dropping or moving a draw changes the body a seed gives. Input and Output make
 * transaction parts and add their byte counts to a shared Sizes, from which Transaction derives
 * its size fields. Obj collects members as finished JSON text and shuffles them when it is
 * written. GenerateBlockReply adds transactions until the target size is reached, then wraps the
 * block in the reply envelope.
 */
#include "block_gen.h"

#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/keys/keys.h"

namespace tovrenna {
namespace {

// splitmix64: tiny, fast and fully specified, so bodies are reproducible.
class Rng {
 public:
  // Seed 0 works like the others, since Next adds a nonzero constant before it mixes.
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  // Slightly biased for huge n; irrelevant for test data.
  uint64_t Below(uint64_t n) { return Next() % n; }
  // True for p of the 100 possible draws: 0 never holds, 100 always does. It takes one draw either
  // way.
  bool Percent(unsigned p) { return Below(100) < p; }

 private:
  uint64_t s_;
};

void AppendUint(uint64_t v, std::string* out) {
  // The largest uint64_t has 20 digits, so to_chars cannot run out of room and its error code
  // needs no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

std::string Uint(uint64_t v) {
  std::string s;
  AppendUint(v, &s);
  return s;
}

// Amounts as a node writes them: satoshis with exactly eight decimals.
std::string Amount(uint64_t sats) {
  // Whole coins, then the remainder padded on the left to eight digits: 1250000000 gives
  // "12.50000000", and 5 gives "0." plus seven zeros and "5".
  std::string s = Uint(sats / 100000000);
  s += '.';
  std::string frac = Uint(sats % 100000000);
  s.append(8 - frac.size(), '0');
  s += frac;
  return s;
}

void AppendHex(Rng& rng, size_t bytes, std::string* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  while (bytes > 0) {
    uint64_t r = rng.Next();
    // One draw yields up to eight bytes, lowest byte first. What is left of the last draw is
    // dropped, so 20 bytes cost three draws.
    for (int i = 0; i < 8 && bytes > 0; ++i, --bytes, r >>= 8) {
      out->push_back(kDigits[(r >> 4) & 15]);
      out->push_back(kDigits[r & 15]);
    }
  }
}

std::string Hex(Rng& rng, size_t bytes) {
  std::string s;
  AppendHex(rng, bytes, &s);
  return s;
}

// Adds the quotes and escapes nothing: the text must already be valid between JSON quotes.
// AddOddities relies on this to pass escapes and broken UTF-8 through untouched.
std::string Quote(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q += '"';
  q += s;
  q += '"';
  return q;
}

// Members as (JSON key text, JSON value text); written in a shuffled order so
// that no reply object arrives sorted. Duplicates are kept as added.
class Obj {
 public:
  // The value must be complete JSON text, as it is written unchecked. The returned reference
  // allows chaining, where calls and their draws run from left to right.
  Obj& Raw(std::string_view key, std::string value) {
    m_.emplace_back(Quote(key), std::move(value));
    return *this;
  }
  Obj& Str(std::string_view key, std::string_view value) { return Raw(key, Quote(value)); }
  Obj& Num(std::string_view key, uint64_t value) { return Raw(key, Uint(value)); }
  // A key given as JSON text, escapes and all.
  Obj& RawKey(std::string key_json, std::string value) {
    m_.emplace_back(std::move(key_json), std::move(value));
    return *this;
  }

  void Emit(Rng& rng, std::string* out) {
    // Fisher-Yates shuffle in place: slot i - 1 swaps with a slot from 0 to i - 1, itself
    // included. The new order stays in m_, so a second Emit starts from it and gives another
    // order.
    for (size_t i = m_.size(); i > 1; --i) std::swap(m_[i - 1], m_[rng.Below(i)]);
    out->push_back('{');
    for (size_t i = 0; i < m_.size(); ++i) {
      if (i) out->push_back(',');
      out->append(m_[i].first).push_back(':');
      out->append(m_[i].second);
    }
    out->push_back('}');
  }
  std::string Text(Rng& rng) {
    std::string s;
    Emit(rng, &s);
    return s;
  }

 private:
  std::vector<std::pair<std::string, std::string>> m_;
};

std::string Array(const std::vector<std::string>& items) {
  std::string s = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) s += ',';
    s += items[i];
  }
  s += ']';
  return s;
}

// Only the prefix, alphabet and length are lifelike (42 characters for bech32, otherwise 34); the
// characters are random, with no checksum worked out.
std::string Address(Rng& rng, bool bech32) {
  static constexpr std::string_view kB32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
  std::string a = bech32 ? "tv1q" : "T";
  size_t n = bech32 ? 38 : 33;
  for (size_t i = 0; i < n; ++i) {
    a += bech32 ? kB32[rng.Below(kB32.size())] : kBase58Alphabet[rng.Below(kBase58Alphabet.size())];
  }
  return a;
}

// Running byte counts of one transaction. They are kept apart because a base byte weighs four
// units and a witness byte one.
struct Sizes {
  size_t base = 10;     // version, counts, locktime
  size_t witness = 0;   // witness bytes, marker and flag included
  bool segwit = false;
};

std::string Input(Rng& rng, Sizes* sz) {
  Obj in;
  in.Str("txid", Hex(rng, 32)).Num("vout", rng.Below(4));
  in.Num("sequence", rng.Percent(70) ? 4294967295u : 4294967293u);
  std::vector<std::string> wit;
  std::string asm_text, script;
  unsigned kind = static_cast<unsigned>(rng.Below(100));
  if (kind < 60) {  // pay to witness key hash
    wit = {Quote(Hex(rng, 71 + rng.Below(2))), Quote(Hex(rng, 33))};
  } else if (kind < 80) {  // pay to key hash: signature and key in scriptSig
    std::string sig = Hex(rng, 71), key = Hex(rng, 33);
    asm_text = sig + "[ALL] " + key;
    // Pushes in hex: 48 is 72 bytes (the 71-byte signature plus the 01 hash type) and 21 is the
    // 33-byte key, 107 bytes in all.
    script = "48" + sig + "01" + "21" + key;
  } else if (kind < 95) {  // taproot key path
    wit = {Quote(Hex(rng, 64))};
  } else {  // wrapped witness key hash
    std::string prog = Hex(rng, 20);
    asm_text = "0014" + prog;
    // 16 pushes 22 bytes: version 00, then 14 and the 20-byte program.
    script = "160014" + prog;
    wit = {Quote(Hex(rng, 72)), Quote(Hex(rng, 33))};
  }
  in.Raw("scriptSig", Obj().Str("asm", asm_text).Str("hex", script).Text(rng));
  // 41 is the outpoint (36), a script length byte and the sequence (4). The script is hex, two
  // digits a byte.
  sz->base += 41 + script.size() / 2;
  // The 3 percent draw happens only when wit is empty, which is the key hash case.
  if (!wit.empty() || rng.Percent(3)) {  // an empty stack now and then
    in.Raw("txinwitness", Array(wit));
    sz->segwit = true;
    sz->witness += 1;
    // A length byte plus the data, with the two quotes taken off first: a 71-byte signature is 144
    // characters here and counts 72.
    for (const std::string& w : wit) sz->witness += 1 + (w.size() - 2) / 2;
  }
  return in.Text(rng);
}

uint64_t Sats(Rng& rng) {
  switch (rng.Below(8)) {
    case 0: return 1 + rng.Below(1000);                    // dust, 1e-8 and up
    case 1: return 1250000000;                             // 12.5
    case 2: return 50000000 * (1 + rng.Below(4));          // round halves
    default: return 1000 + rng.Below(500000000);
  }
}

std::string Output(Rng& rng, uint64_t n, Sizes* sz) {
  Obj out;
  out.Raw("value", Amount(Sats(rng))).Num("n", n);
  Obj spk;
  std::string h;
  unsigned kind = static_cast<unsigned>(rng.Below(100));
  if (kind < 50) {
    h = Hex(rng, 20);
    spk.Str("asm", "0 " + h).Str("hex", "0014" + h).Str("type", "witness_v0_keyhash");
    spk.Str("address", Address(rng, true));
  } else if (kind < 70) {
    h = Hex(rng, 20);
    spk.Str("asm", "OP_DUP OP_HASH160 " + h + " OP_EQUALVERIFY OP_CHECKSIG");
    spk.Str("hex", "76a914" + h + "88ac").Str("type", "pubkeyhash").Str("address", Address(rng, false));
  } else if (kind < 80) {
    h = Hex(rng, 20);
    spk.Str("asm", "OP_HASH160 " + h + " OP_EQUAL").Str("hex", "a914" + h + "87");
    spk.Str("type", "scripthash").Str("address", Address(rng, false));
  } else if (kind < 98) {
    h = Hex(rng, 32);
    spk.Str("asm", "1 " + h).Str("hex", "5120" + h).Str("type", "witness_v1_taproot");
    spk.Str("address", Address(rng, true));
  } else {
    h = Hex(rng, 40);
    spk.Str("asm", "OP_RETURN " + h).Str("hex", "6a28" + h).Str("type", "nulldata");
  }
  out.Raw("scriptPubKey", spk.Text(rng));
  // 8 bytes of amount and a length byte, the payload, and a flat 3 for the opcodes around it, as
  // in a914...87.
  sz->base += 9 + h.size() / 2 + 3;
  return out.Text(rng);
}

std::string Transaction(Rng& rng, bool coinbase) {
  Sizes sz;
  std::vector<std::string> vin, vout;
  if (coinbase) {
    vin.push_back(Obj()
                      .Str("coinbase", Hex(rng, 40))
                      .Raw("txinwitness", Array({Quote(std::string(64, '0'))}))
                      .Num("sequence", 4294967295u)
                      .Text(rng));
    sz.base += 41 + 40;
    sz.segwit = true;
    // Stack count, length byte and the 32 zero bytes.
    sz.witness += 34;
  } else {
    unsigned r = static_cast<unsigned>(rng.Below(100));
    size_t nin = r < 40 ? 1 : r < 70 ? 2 : 3 + rng.Below(3);
    for (size_t i = 0; i < nin; ++i) vin.push_back(Input(rng, &sz));
  }
  unsigned r = static_cast<unsigned>(rng.Below(100));
  size_t nout = r < 25 ? 1 : r < 85 ? 2 : 3 + rng.Below(2);
  for (size_t i = 0; i < nout; ++i) vout.push_back(Output(rng, i, &sz));
  // Marker and flag occur once per transaction, so they are added after all inputs have had a
  // chance to set segwit.
  if (sz.segwit) sz.witness += 2;
  size_t size = sz.base + sz.witness, weight = sz.base * 4 + sz.witness;

  Obj tx;
  std::string txid = Hex(rng, 32);
  tx.Str("txid", txid).Str("hash", sz.segwit ? Hex(rng, 32) : txid);
  // vsize is weight / 4 rounded up: 561 gives 141.
  tx.Num("version", rng.Percent(80) ? 2 : 1).Num("size", size).Num("vsize", (weight + 3) / 4);
  tx.Num("weight", weight).Num("locktime", rng.Percent(70) ? 0 : 800000 + rng.Below(10000));
  // The raw hex is random but has exactly `size` bytes, so size must be final by now.
  tx.Raw("vin", Array(vin)).Raw("vout", Array(vout)).Str("hex", Hex(rng, size));
  if (!coinbase) tx.Raw("fee", Amount(100 + rng.Below(100000)));
  return tx.Text(rng);
}

// Members no real block has, there to walk the rarer paths of a printer at
// every alignment: escapes, raw non-ASCII, invalid UTF-8, surrogates.
// `lone_high` adds unpaired high surrogates, which jq refuses to read.
void AddOddities(Rng& rng, bool lone_high, Obj* block) {
  std::vector<std::string> notes;
  // A doubled backslash reaches the JSON as one and starts an escape there, while \x sequences put
  // the raw byte into the text.
  std::vector<std::string_view> tails = {
      "\\\"", "\\\\", "/", "<", ">", "&", "\\u003C", "\xc3\xa9", "\\u00e9", "\\n\\r\\t\\b\\f",
      "\\u0001\\u001f", "\x7f", "\xe2\x80\xa8", "\\u2029", "\\ud83d\\ude00", "\xf0\x9f\x98\x80",
      "\\udc00x", "\\udfff", "\xff", "\xc3", "\xe2\x82", "\xc0\xaf",
      "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xef\xbf\xbd", "\\/"};
  if (lone_high) {
    for (std::string_view t : {"\\ud800", "\\ud800\\u0041", "\\udbff\\ud800\\udc00", "\\ud83d\\n"}) {
      tails.push_back(t);
    }
  }
  for (std::string_view tail : tails) {
    // Steps grow with the lead: 0 to 8 one by one, then 10, 12, 14, 16, 19 and so on to 38.
    for (size_t lead = 0; lead < 40; lead += 1 + lead / 8) {
      std::string s(lead, 'a');
      s += tail;
      s.append(rng.Below(20), 'z');
      notes.push_back(Quote(s));
    }
  }
  block->Raw("notes", Array(notes));

  Obj keys;
  std::vector<std::string_view> key_texts = {
      "\"b\"", "\"a\"", "\"ab\"", "\"a\\u0062\"", "\"\\u00e9\"", "\"\xc3\xa9\"", "\"Z\"", "\"\"",
      "\"\\u007f\"", "\"\\ud83d\\ude00\"", "\"\\uffff\"", "\"\xff\"", "\"\\ufffd\"", "\"a\\u0000b\"",
      "\"\\\"q\"", "\"<k>\"", "\"a\"", "\"\\udc00\""};
  if (lone_high) key_texts.push_back("\"\\ud800\"");  // the same key as U+FFFD
  uint64_t i = 0;
  for (std::string_view k : key_texts) keys.RawKey(std::string(k), Uint(i++));
  block->Raw("keys", keys.Text(rng));

  // Kept as text because the spelling matters: a double could not hold 9007199254740993 or tell
  // 1e21 from 1E21.
  static constexpr std::string_view kNumbers[] = {
      "0", "-0", "-0.0", "1e21", "1E21", "999999999999999999999", "100000000000000000000",
      "1e-6", "0.000001", "9.999999e-7", "1e-7", "1.5e-7", "0.10", "100.0", "1e2",
      "123456789012345678901234567890", "5e-324", "1e-400", "1.7976931348623157e308",
      "9007199254740993", "-12.25", "0.1e1", "2E+100", "1e-10", "12345678.9",
      "0.30000000000000004", "-1e-7", "4.35", "1.0000000000000002", "1e22", "123e-20", "1e+0"};
  std::vector<std::string> nums(std::begin(kNumbers), std::end(kNumbers));
  block->Raw("numbers", Array(nums));
  block->Raw("empty", Obj().Raw("a", "[]").Raw("b", "{}").Raw("c", "[[],{},[{}]]").Text(rng));
  block->Raw("deep", std::string(64, '[') + "1" + std::string(64, ']'));
  // Both stay in the text; whichever the shuffle puts last is the value.
  block->Num("confirmations", 1).Num("confirmations", 2);
}

}  // namespace

std::string BlockHashForSeed(uint64_t seed) {
  // A generator of its own makes the hash depend on the seed alone, not on the body size or on
  // draws made elsewhere.
  Rng rng(seed ^ 0x5eed5eed5eed5eedu);
  return "00000000000000000002" + Hex(rng, 22);
}

std::string GenerateBlockReply(size_t target_bytes, uint64_t seed) {
  Rng rng(seed);
  Obj block;
  block.Str("hash", BlockHashForSeed(seed));
  AddOddities(rng, false, &block);
  // This also shuffles the block and uses draws, so removing it would change the bytes that
  // follow.
  std::string head = block.Text(rng);  // an estimate of the fixed part's size

  std::string txs = "[";
  size_t ntx = 0, bytes = 0, weight = 0;
  // The 200 stands for members still to come. Those take more (four 64-digit values alone are
  // 256), so the body reaches target_bytes. A tiny target still gets one transaction, the
  // coinbase.
  while (head.size() + txs.size() + 200 < target_bytes || ntx == 0) {
    if (ntx) txs += ',';
    size_t before = txs.size();
    txs += Transaction(rng, ntx == 0);
    // Rough totals from the JSON length, not sums of the transactions' own sizes: 2000 characters
    // add 500 here and 1000 to the weight.
    bytes += (txs.size() - before) / 4;
    weight += (txs.size() - before) / 2;
    ++ntx;
  }
  txs += ']';

  uint64_t height = 800000 + rng.Below(100000);
  block.Raw("tx", std::move(txs)).Num("height", height).Num("nTx", ntx);
  block.Num("size", bytes).Num("strippedsize", bytes * 3 / 4).Num("weight", weight);
  // 536870912 is 0x20000000, so the two version members agree.
  block.Num("version", 536870912).Str("versionHex", "20000000");
  block.Str("merkleroot", Hex(rng, 32)).Num("time", 1700000000 + rng.Below(1000000));
  block.Num("mediantime", 1700000000).Num("nonce", rng.Next() >> 32).Str("bits", "17053894");
  block.Raw("difficulty", "62463471666732.86").Str("chainwork", "0000000000000000000000000000000000000000" + Hex(rng, 12));
  block.Str("previousblockhash", "00000000000000000001" + Hex(rng, 22));
  block.Str("nextblockhash", "00000000000000000003" + Hex(rng, 22));

  std::string body = "{\"result\":";
  // Writes straight into the body, which spares a second copy of a large block.
  block.Emit(rng, &body);
  body += ",\"error\":null,\"id\":1}";
  return body;
}

std::string GenerateOddReply(uint64_t seed) {
  Rng rng(seed);
  Obj result;
  AddOddities(rng, true, &result);
  // Here result comes last, after id and error; in the block reply it comes first.
  std::string body = "{\"id\":1,\"error\":null,\"result\":";
  result.Emit(rng, &body);
  body += "}";
  return body;
}

std::string GenerateInfoReply() {
  return "{\"result\":{\"chain\":\"main\",\"blocks\":812345,"
         "\"bestblockhash\":\"00000000000000000002a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6\","
         "\"difficulty\":62463471666732.86,\"verificationprogress\":0.9999987},"
         "\"error\":null,\"id\":1}";
}

}  // namespace tovrenna

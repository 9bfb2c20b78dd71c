/*
 * Turns transactions and block headers into their serialized bytes, reads transactions back, and
 * computes hashes, Merkle roots and hex forms. Writing goes through the Put helpers, which append
 * to a vector; reading goes through Reader, whose calls return false when the input runs short, so
 * that DecodeTx can give up at the first failure. Hashes are kept in the byte order the hash
 * function yields, and only HashToHex and HashFromHex reverse them for display.
 */
#include "devnode/tx.h"

#include <algorithm>
#include <cstring>

#include "base/hex.h"
#include "crypto/hash/hash.h"

namespace tovrenna {
namespace {

// Writes the lowest byte first and drops whatever lies above the given width: 0x0102 in two bytes
// becomes 02 01.
void PutLE(std::vector<uint8_t>* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Uses the shortest form that fits: 252 is the single byte fc, while 253 becomes fd fd 00, since
// first bytes from fd up announce a longer number.
void PutCompactSize(std::vector<uint8_t>* out, uint64_t n) {
  if (n < 0xfd) {
    out->push_back(static_cast<uint8_t>(n));
  } else if (n <= 0xffff) {
    out->push_back(0xfd);
    PutLE(out, n, 2);
  } else if (n <= 0xffffffff) {
    out->push_back(0xfe);
    PutLE(out, n, 4);
  } else {
    out->push_back(0xff);
    PutLE(out, n, 8);
  }
}

void PutBytes(std::vector<uint8_t>* out, std::span<const uint8_t> b) {
  out->insert(out->end(), b.begin(), b.end());
}

// A bounds-checked reader: every Get fails once the input is exhausted.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  bool GetLE(int bytes, uint64_t* v) {
    // Checked before anything is written, so a failed read leaves both the position and *v alone.
    if (left() < static_cast<size_t>(bytes)) return false;
    *v = 0;
    // Widened before the shift, because a byte would promote to int, too narrow for shifts of 32
    // and more.
    for (int i = 0; i < bytes; ++i) *v |= static_cast<uint64_t>(in_[pos_ + i]) << (8 * i);
    pos_ += bytes;
    return true;
  }
  bool GetCompactSize(uint64_t* n) {
    uint64_t first = 0;
    if (!GetLE(1, &first)) return false;
    if (first < 0xfd) {
      *n = first;
      return true;
    }
    return GetLE(first == 0xfd ? 2 : first == 0xfe ? 4 : 8, n);
  }
  bool GetBytes(uint64_t n, std::vector<uint8_t>* out) {
    // Comparing with what is left before allocating means a huge length costs no memory and pos_ +
    // n cannot overflow.
    if (left() < n) return false;
    out->assign(in_.begin() + pos_, in_.begin() + pos_ + n);
    pos_ += n;
    return true;
  }
  // pos_ never passes the end, so the subtraction cannot wrap.
  size_t left() const { return in_.size() - pos_; }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};

}  // namespace

bool TxIn::is_coinbase() const {
  return prev_index == 0xffffffff &&
         std::all_of(prev_txid.begin(), prev_txid.end(), [](uint8_t b) { return b == 0; });
}

// The order and widths here must mirror DecodeTx; a change to one needs the same change in the
// other.
std::vector<uint8_t> SerializeTx(const Tx& tx) {
  std::vector<uint8_t> out;
  PutLE(&out, static_cast<uint32_t>(tx.version), 4);
  PutCompactSize(&out, tx.vin.size());
  for (const TxIn& in : tx.vin) {
    PutBytes(&out, in.prev_txid);
    PutLE(&out, in.prev_index, 4);
    PutCompactSize(&out, in.script.size());
    PutBytes(&out, in.script);
    PutLE(&out, in.sequence, 4);
  }
  PutCompactSize(&out, tx.vout.size());
  for (const TxOut& o : tx.vout) {
    PutLE(&out, static_cast<uint64_t>(o.value), 8);
    PutCompactSize(&out, o.script.size());
    PutBytes(&out, o.script);
  }
  PutLE(&out, tx.locktime, 4);
  return out;
}

// Accepts only a whole transaction with at least one input. Refusing a zero input count also turns
// away the segregated witness form, whose marker byte 00 stands in that place.
std::optional<Tx> DecodeTx(std::span<const uint8_t> raw) {
  Reader r(raw);
  Tx tx;
  uint64_t v = 0, n = 0;
  if (!r.GetLE(4, &v)) return std::nullopt;
  tx.version = static_cast<int32_t>(static_cast<uint32_t>(v));
  // Each input takes at least 41 bytes and each output 9, so a count beyond
  // what is left is a lie; checking it first keeps a tiny input from
  // reserving a huge vector.
  if (!r.GetCompactSize(&n) || n == 0 || n > r.left() / 41) return std::nullopt;
  // The 41 bytes are 32 for the txid, 4 for the index, 1 for an empty script's length and 4 for
  // the sequence; with 100 bytes left, at most two inputs pass.
  tx.vin.resize(n);
  for (TxIn& in : tx.vin) {
    std::vector<uint8_t> prev;
    uint64_t len = 0;
    if (!r.GetBytes(32, &prev) || !r.GetLE(4, &v)) return std::nullopt;
    std::memcpy(in.prev_txid.data(), prev.data(), 32);
    in.prev_index = static_cast<uint32_t>(v);
    if (!r.GetCompactSize(&len) || !r.GetBytes(len, &in.script) || !r.GetLE(4, &v)) return std::nullopt;
    in.sequence = static_cast<uint32_t>(v);
  }
  if (!r.GetCompactSize(&n) || n > r.left() / 9) return std::nullopt;
  // Unlike inputs, outputs may number zero. Their 9 bytes are 8 for the value and 1 for the script
  // length.
  tx.vout.resize(n);
  for (TxOut& o : tx.vout) {
    uint64_t len = 0;
    if (!r.GetLE(8, &v)) return std::nullopt;
    o.value = static_cast<int64_t>(v);
    if (!r.GetCompactSize(&len) || !r.GetBytes(len, &o.script)) return std::nullopt;
  }
  // Bytes left over after the locktime make the input invalid, so trailing data is not silently
  // dropped.
  if (!r.GetLE(4, &v) || r.left() != 0) return std::nullopt;
  tx.locktime = static_cast<uint32_t>(v);
  return tx;
}

std::array<uint8_t, 80> SerializeHeader(const BlockHeader& h) {
  std::vector<uint8_t> out;
  out.reserve(80);
  PutLE(&out, static_cast<uint32_t>(h.version), 4);
  PutBytes(&out, h.prev);
  PutBytes(&out, h.merkle_root);
  PutLE(&out, h.time, 4);
  PutLE(&out, h.bits, 4);
  PutLE(&out, h.nonce, 4);
  std::array<uint8_t, 80> a{};
  // The fields add up to 4 + 32 + 32 + 4 + 4 + 4 = 80 bytes; a longer vector would write past the
  // array.
  std::copy(out.begin(), out.end(), a.begin());
  return a;
}

Hash32 HashOf(std::span<const uint8_t> data) { return Hash256(data).value(); }

// Takes the list by value because each round replaces it with the next level. An empty list gives
// the zero hash, and a single hash is its own root.
Hash32 MerkleRoot(std::vector<Hash32> level) {
  if (level.empty()) return Hash32{};
  while (level.size() > 1) {
    // An odd level pairs its last hash with itself: a, b, c becomes ab, cc, and then one root.
    if (level.size() % 2 == 1) level.push_back(level.back());
    std::vector<Hash32> next;
    next.reserve(level.size() / 2);
    for (size_t i = 0; i < level.size(); i += 2) {
      uint8_t pair[64];
      std::memcpy(pair, level[i].data(), 32);
      std::memcpy(pair + 32, level[i + 1].data(), 32);
      next.push_back(Hash256(pair).value());
    }
    level = std::move(next);
  }
  return level[0];
}

std::string ToHex(std::span<const uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size() * 2);
  AppendHex(&s, bytes);
  return s;
}

std::string HashToHex(const Hash32& h) {
  Hash32 r = h;
  std::reverse(r.begin(), r.end());
  return ToHex(r);
}

std::optional<std::vector<uint8_t>> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = HexDigitValue(hex[2 * i]), lo = HexDigitValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  // Empty text gives an empty vector, not std::nullopt, so callers that need data must check for
  // it.
  return out;
}

std::optional<Hash32> HashFromHex(std::string_view hex) {
  // Exactly 64 digits make 32 bytes, so the reversed copy below fills h and cannot overrun it.
  if (hex.size() != 64) return std::nullopt;
  std::optional<std::vector<uint8_t>> b = FromHex(hex);
  if (!b) return std::nullopt;
  Hash32 h{};
  std::reverse_copy(b->begin(), b->end(), h.begin());
  return h;
}

}  // namespace tovrenna

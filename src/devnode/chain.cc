/*
 * Derives every block from the seed and its height, so any block can be rebuilt at will and only
 * hashes and lookup prefixes are kept. Mix supplies the pseudo-random draws; Transfers turns them
 * into payments, Assemble into a block, and Extend links blocks by hash from height 0 upward. The
 * wallet views run the same draws without building blocks, so a change to Transfers, CoinbaseOwner
 * or the output order in Assemble must be carried through to WalletOutputs and WalletTxs. The
 * constructor sets timing, difficulty and wallets before it seeds the mempool, which already needs
 * finished blocks.
 */
#include "devnode/chain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "crypto/hash/hash.h"
#include "crypto/keys/keys.h"
#include "devnode/address.h"

namespace tovrenna {
namespace {

// The SplitMix64 step: neighbouring inputs such as consecutive heights give unrelated outputs.
// Unsigned overflow wraps by definition, so results are the same on every platform.
uint64_t SplitMix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Copied in the host's byte order, which is enough for a key that stays in memory. Different
// hashes may share a prefix, so a hit still needs a full comparison.
uint64_t Prefix(const Hash32& h) {
  uint64_t v = 0;
  std::memcpy(&v, h.data(), sizeof v);
  return v;
}

// The script form of a number push, as a coinbase carries its height.
void PushNumber(std::vector<uint8_t>* s, uint64_t n) {
  // Little-endian with a length byte in front: 1000 becomes 02 e8 03, and 128 becomes 02 80 00
  // because a set top bit would read as a minus sign. Zero becomes the single byte 00.
  std::vector<uint8_t> le;
  while (n > 0) {
    le.push_back(static_cast<uint8_t>(n & 0xff));
    n >>= 8;
  }
  if (!le.empty() && (le.back() & 0x80)) le.push_back(0);  // keep it positive
  s->push_back(static_cast<uint8_t>(le.size()));
  s->insert(s->end(), le.begin(), le.end());
}

// The compact target ("bits") nearest to 0xffff * 2^208 / difficulty.
uint32_t BitsForDifficulty(double difficulty) {
  double target = std::ldexp(65535.0 / difficulty, 208);
  int size = 3;
  double mantissa = target;
  // The target equals mantissa * 256^(size - 3), and the mantissa must stay below 0x800000, its
  // sign bit. Difficulty 1 takes 26 divisions to reach 0xffff at size 29, which gives 0x1d00ffff.
  while (mantissa >= 0x800000 && size < 32) {
    mantissa /= 256;
    ++size;
  }
  // Reached when the size has hit 32 and the target is still too large, so very low difficulties
  // settle at this limit.
  if (mantissa >= 0x800000) mantissa = 0x7fffff;
  while (mantissa < 0x8000 && size > 3) {
    mantissa *= 256;
    --size;
  }
  return static_cast<uint32_t>(size) << 24 | static_cast<uint32_t>(mantissa);
}

// Undoes the packing: 0xffff * 2^208 divided by mantissa * 256^(size - 3) leaves a power of two
// with exponent 8 * (29 - size). For 0x1d00ffff that is 65535 / 65535 * 2^0 = 1.
double DifficultyForBits(uint32_t bits) {
  int size = static_cast<int>(bits >> 24);
  double mantissa = bits & 0xffffff;
  return std::ldexp(65535.0 / mantissa, 8 * (29 - size));
}

}  // namespace

std::vector<uint8_t> Block::Serialize() const {
  std::array<uint8_t, 80> h = SerializeHeader(header);
  std::vector<uint8_t> out(h.begin(), h.end());
  // Assemble puts in one coinbase and at most three transfers, so the count fits the one-byte
  // form.
  out.push_back(static_cast<uint8_t>(txs.size()));  // always below 0xfd
  for (const TxRecord& t : txs) out.insert(out.end(), t.raw.begin(), t.raw.end());
  return out;
}

Chain::Chain(const ChainParams& p) : p_(p) {
  base_height_ = std::max(p.start_height, p.peer_height);
  // With the default parameters (5000 - 1000) / 200 = 20 seconds. A node level with or ahead of
  // its peers gets 0 and is never syncing.
  sync_seconds_ = p.peer_height > p.start_height
                      ? static_cast<double>(p.peer_height - p.start_height) / p.sync_rate
                      : 0;
  // Between 1.000 and 4.999 million hashes a second, fixed by the seed.
  hash_rate_ = 1e6 * (1 + static_cast<double>(Mix(7, 0) % 4000) / 1000);
  // The difficulty at which this hash rate finds a block per interval.
  bits_ = BitsForDifficulty(hash_rate_ * p.block_interval / 4294967296.0);
  // Read back from the rounded bits, so the reported difficulty and the block headers agree.
  difficulty_ = DifficultyForBits(bits_);
  for (int i = 0; i < kWalletCount; ++i) {
    std::string label = "tovrenna-devnode wallet " + std::to_string(p.seed) + " " + std::to_string(i);
    Hash32 x = Hash256(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(label.data()), label.size())).value();
    std::array<uint8_t, 33> pub{};
    // Shaped like a compressed public key: the prefix 0x02 and a hash in place of the x
    // coordinate.
    pub[0] = 0x02;
    std::copy(x.begin(), x.end(), pub.begin() + 1);
    wallet_pub_.push_back(pub);
    wallet_h160_.push_back(Hash160(pub).value());
    Result<std::string> addr = Base58CheckEncode(kMainnetVersion, wallet_h160_.back());
    // A failed encode still pushes an entry, which keeps the three wallet vectors aligned by
    // index.
    wallet_address_.push_back(addr.ok() ? addr.value() : std::string());
  }
  // Has to come last: it builds blocks, which read the heights, bits and wallet keys set above.
  SeedMempool();
}

// The result depends on the seed, a and b alone, so draws can be made in any order. Callers pass a
// height as a and a number as b to tell draws at that height apart; renumbering one changes the
// chain of every seed.
uint64_t Chain::Mix(uint64_t a, uint64_t b) const {
  return SplitMix(SplitMix(p_.seed ^ SplitMix(a)) ^ (b * 0x632be59bd9b4e019ULL));
}

uint64_t Chain::HeightAt(double elapsed) const {
  elapsed = std::max(elapsed, 0.0);
  if (elapsed < sync_seconds_) {
    auto gained = static_cast<uint64_t>(elapsed * p_.sync_rate);
    // Held one below the peers' height so that the node cannot look caught up while Syncing still
    // says otherwise.
    return std::min(p_.start_height + gained, p_.peer_height - 1);
  }
  return base_height_ + static_cast<uint64_t>((elapsed - sync_seconds_) / p_.block_interval);
}

int64_t Chain::BlockTime(uint64_t height) const {
  if (height <= base_height_) {
    // Blocks the node already had or downloads: spaced like the live ones,
    // at least a second and at most ten minutes apart, ending at the start.
    int64_t spacing = std::clamp<int64_t>(std::llround(p_.block_interval), 1, 600);
    // With the default interval of 10 seconds, block 4998 lies 20 seconds before the start time.
    return p_.start_time - static_cast<int64_t>(base_height_ - height) * spacing;
  }
  // Mirrors HeightAt: by default block 5001 is stamped 20 + 10 = 30 seconds after the start, the
  // moment HeightAt first reports it.
  double at = sync_seconds_ + static_cast<double>(height - base_height_) * p_.block_interval;
  return p_.start_time + static_cast<int64_t>(at);
}

int64_t Chain::Subsidy(uint64_t height) const {
  uint64_t halvings = height / 210000;
  // Block 209999 pays 50 coins and block 210000 pays 25. The guard keeps the shift below the width
  // of the type; the amount has reached zero by then.
  return halvings >= 63 ? 0 : (50 * kCoin) >> halvings;
}

// Without own mining the result is 1 to 7, so wallet 0 receives a coinbase only from blocks the
// node mines after catching up. It can still be drawn as the payee of a transfer.
int Chain::CoinbaseOwner(uint64_t height) const {
  if (height > base_height_ && p_.mine) return 0;
  return 1 + static_cast<int>(Mix(height, 1) % (kWalletCount - 1));
}

int Chain::TransferCount(uint64_t height) const {
  // Below height 100 there is no coinbase 100 blocks down, and callers subtract that distance from
  // an unsigned height.
  return height < kCoinbaseMaturity ? 0 : static_cast<int>(Mix(height, 2) % 4);
}

// Repeats the fee draw of Transfers (10 + j), and the two must stay the same or the coinbase would
// not balance. Calling Transfers here would recurse through CoinbaseValue, 100 blocks lower each
// time.
int64_t Chain::Fees(uint64_t height) const {
  int64_t sum = 0;
  for (int j = 0; j < TransferCount(height); ++j) sum += 1000 + static_cast<int64_t>(Mix(height, 10 + j) % 4000);
  return sum;
}

int64_t Chain::CoinbaseValue(uint64_t height) const { return Subsidy(height) + Fees(height); }

std::vector<Chain::Transfer> Chain::Transfers(uint64_t height) const {
  std::vector<Transfer> out;
  int n = TransferCount(height);
  if (n == 0) return out;
  int payer = CoinbaseOwner(height - kCoinbaseMaturity);
  int64_t value = CoinbaseValue(height - kCoinbaseMaturity);
  for (int j = 0; j < n; ++j) {
    Transfer t;
    t.payer = payer;
    t.payee = static_cast<int>(Mix(height, 30 + j) % kWalletCount);
    t.input = value;
    t.fee = 1000 + static_cast<int64_t>(Mix(height, 10 + j) % 4000);
    // Each pays 5 to 29 percent of what it spends, so three in a row leave
    // change far above any fee.
    t.pay = value / 100 * static_cast<int64_t>(5 + Mix(height, 20 + j) % 25);
    // An input of 5,000,000,000 that pays 10 percent with a fee of 1,000 leaves 4,499,999,000,
    // which becomes the input of the next transfer. The payer stays the same because change
    // returns to it.
    t.change = value - t.pay - t.fee;
    value = t.change;
    out.push_back(t);
  }
  return out;
}

TxRecord Chain::MakeRecord(Tx tx, std::vector<int> owners) const {
  TxRecord r;
  r.raw = SerializeTx(tx);
  r.txid = Hash256(r.raw).value();
  // Moved only after serialising, since the raw bytes and the txid are taken from it.
  r.tx = std::move(tx);
  r.out_owner = std::move(owners);
  return r;
}

TxRecord Chain::MakeCoinbase(uint64_t height) const {
  Tx tx;
  TxIn in;
  in.prev_index = 0xffffffff;
  // The height makes coinbases differ even when owner and value repeat; otherwise their txids
  // could coincide.
  PushNumber(&in.script, height);
  uint64_t extra = Mix(height, 3);
  in.script.push_back(8);
  for (int i = 0; i < 8; ++i) in.script.push_back(static_cast<uint8_t>(extra >> (8 * i)));
  constexpr std::string_view kTag = "/tovrenn-devnode/";
  in.script.insert(in.script.end(), kTag.begin(), kTag.end());
  tx.vin.push_back(std::move(in));
  int owner = CoinbaseOwner(height);
  tx.vout.push_back(TxOut{CoinbaseValue(height), PayToKeyHashScript(wallet_h160_[owner])});
  return MakeRecord(std::move(tx), {owner});
}

Block Chain::Assemble(uint64_t height, const Hash32& prev) const {
  Block b;
  b.height = height;
  b.txs.push_back(MakeCoinbase(height));
  std::vector<Transfer> transfers = Transfers(height);
  // The spent coinbase is rebuilt from its height, so no earlier block has to be at hand; only
  // `prev` ties this block to the one before.
  Hash32 spend = transfers.empty() ? Hash32{} : MakeCoinbase(height - kCoinbaseMaturity).txid;
  uint32_t spend_index = 0;
  for (size_t j = 0; j < transfers.size(); ++j) {
    const Transfer& t = transfers[j];
    TxIn in;
    in.prev_txid = spend;
    in.prev_index = spend_index;
    // A signature-shaped push (DER header, 70 bytes, sighash ALL) and the
    // payer's key. The simulation does not sign: nothing here checks scripts.
    in.script.push_back(71);
    in.script.push_back(0x30);
    in.script.push_back(0x44);
    // Two header bytes, these 68 and the sighash byte add up to the 71 announced by the push.
    for (int k = 0; k < 68; ++k) in.script.push_back(static_cast<uint8_t>(Mix(height, 100 * j + k)));
    in.script.push_back(0x01);
    in.script.push_back(33);
    in.script.insert(in.script.end(), wallet_pub_[t.payer].begin(), wallet_pub_[t.payer].end());
    Tx tx;
    tx.vin.push_back(std::move(in));
    tx.vout.push_back(TxOut{t.pay, PayToKeyHashScript(wallet_h160_[t.payee])});
    tx.vout.push_back(TxOut{t.change, PayToKeyHashScript(wallet_h160_[t.payer])});
    b.txs.push_back(MakeRecord(std::move(tx), {t.payee, t.payer}));
    b.txs.back().in_owner = t.payer;
    b.txs.back().in_value = t.input;
    spend = b.txs.back().txid;
    // Output 1 is the change, which the next transfer spends; output 0 is the payment and is left
    // alone.
    spend_index = 1;
  }
  std::vector<Hash32> ids;
  for (const TxRecord& t : b.txs) ids.push_back(t.txid);
  b.header.prev = prev;
  b.header.merkle_root = MerkleRoot(std::move(ids));
  b.header.time = static_cast<uint32_t>(BlockTime(height));
  b.header.bits = bits_;
  b.header.nonce = static_cast<uint32_t>(Mix(height, 5));
  // Every header field must be set by now. The nonce is drawn rather than searched for, so the
  // hash is not measured against the target.
  b.hash = Hash256(SerializeHeader(b.header)).value();
  b.size = b.Serialize().size();
  return b;
}

// Fills the caches without gaps, because each block needs the hash of the one below. The first
// request for a high block therefore builds all those under it.
void Chain::Extend(uint64_t height) {
  while (hashes_.size() <= height) {
    uint64_t h = hashes_.size();
    Block b = Assemble(h, h == 0 ? Hash32{} : hashes_.back());
    // Height and position share one number: transaction 2 of block 250 is stored as 250 * 256 + 2
    // = 64002.
    for (size_t i = 0; i < b.txs.size(); ++i) tx_index_.emplace(Prefix(b.txs[i].txid), h << 8 | i);
    block_index_.emplace(Prefix(b.hash), h);
    hashes_.push_back(b.hash);
  }
}

// The reference points into a vector that a later call for a greater height may reallocate, so
// copy the hash if it must outlast such a call.
const Hash32& Chain::BlockHash(uint64_t height) {
  Extend(height);
  return hashes_[height];
}

Block Chain::BuildBlock(uint64_t height) {
  Extend(height);
  return Assemble(height, height == 0 ? Hash32{} : hashes_[height - 1]);
}

std::optional<std::pair<uint64_t, int>> Chain::FindTx(const Hash32& txid, uint64_t tip) {
  Extend(tip);
  auto [lo, hi] = tx_index_.equal_range(Prefix(txid));
  for (auto it = lo; it != hi; ++it) {
    uint64_t h = it->second >> 8;
    int i = static_cast<int>(it->second & 0xff);
    // The caches may reach beyond `tip`, hence the height test, which comes first and spares a
    // rebuild. Then the full txid is compared, as the prefix alone proves nothing.
    if (h <= tip && BuildBlock(h).txs[i].txid == txid) return std::make_pair(h, i);
  }
  return std::nullopt;
}

std::optional<uint64_t> Chain::FindBlock(const Hash32& hash, uint64_t tip) {
  Extend(tip);
  auto [lo, hi] = block_index_.equal_range(Prefix(hash));
  for (auto it = lo; it != hi; ++it) {
    if (it->second <= tip && hashes_[it->second] == hash) return it->second;
  }
  return std::nullopt;
}

int Chain::WalletIndex(const std::string& address) const {
  for (int i = 0; i < kWalletCount; ++i) {
    if (wallet_address_[i] == address) return i;
  }
  return -1;
}

std::vector<WalletOutput> Chain::WalletOutputs(int w, uint64_t tip) const {
  std::vector<WalletOutput> out;
  // Counts from `tip` down to 0 inclusive; testing before the decrement avoids wrapping below
  // zero.
  for (uint64_t h = tip + 1; h-- > 0;) {
    if (CoinbaseOwner(h) == w) {
      // Coinbase 250 can be spent only by block 350, so at tip 320 it is unspent whatever that
      // block will hold.
      bool spent = h + kCoinbaseMaturity <= tip && TransferCount(h + kCoinbaseMaturity) > 0;
      out.push_back({h, 0, 0, CoinbaseValue(h), true, spent});
    }
    std::vector<Transfer> ts = Transfers(h);
    for (size_t j = 0; j < ts.size(); ++j) {
      int index = static_cast<int>(j) + 1;
      if (ts[j].payee == w) out.push_back({h, index, 0, ts[j].pay, false, false});
      // Change is spent exactly when another transfer follows in the same block. A wallet paying
      // itself gets both entries.
      if (ts[j].payer == w) out.push_back({h, index, 1, ts[j].change, false, j + 1 < ts.size()});
    }
  }
  return out;
}

std::vector<std::pair<uint64_t, int>> Chain::WalletTxs(int w, uint64_t tip, uint64_t limit) const {
  std::vector<std::pair<uint64_t, int>> out;
  for (uint64_t h = tip + 1; h-- > 0 && out.size() < limit;) {
    std::vector<Transfer> ts = Transfers(h);
    for (size_t j = ts.size(); j-- > 0 && out.size() < limit;) {
      // One test for both roles, so a transfer from a wallet to itself is listed once. The
      // coinbase comes after the transfers because it is first in the block.
      if (ts[j].payer == w || ts[j].payee == w) out.emplace_back(h, static_cast<int>(j) + 1);
    }
    if (out.size() < limit && CoinbaseOwner(h) == w) out.emplace_back(h, 0);
  }
  return out;
}

double Chain::HashRate(uint64_t height) const {
  // The factor runs from 0.9 to 1.1 in steps of 0.0001.
  return hash_rate_ * (0.9 + static_cast<double>(Mix(height, 4) % 2001) / 10000);
}

std::string Chain::ChainWork(uint64_t height) const {
  // (height + 1) * work-per-block as a 128-bit product of two 64-bit values.
  uint64_t a = height + 1;
  uint64_t b = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(difficulty_ * 4294967296.0)));
  uint64_t a_lo = a & 0xffffffff, a_hi = a >> 32, b_lo = b & 0xffffffff, b_hi = b >> 32;
  uint64_t lo_lo = a_lo * b_lo, hi_lo = a_hi * b_lo, lo_hi = a_lo * b_hi, hi_hi = a_hi * b_hi;
  // Adds three values below 2^32, so the sum cannot overflow; what exceeds 32 bits is carried into
  // `hi`.
  uint64_t mid = (lo_lo >> 32) + (hi_lo & 0xffffffff) + (lo_hi & 0xffffffff);
  uint64_t lo = (mid << 32) | (lo_lo & 0xffffffff);
  uint64_t hi = hi_hi + (hi_lo >> 32) + (lo_hi >> 32) + (mid >> 32);
  std::array<uint8_t, 32> be{};
  for (int i = 0; i < 8; ++i) {
    // The product fills the last 16 bytes and the rest stay zero. The fixed width lets the hex
    // texts be compared as numbers.
    be[31 - i] = static_cast<uint8_t>(lo >> (8 * i));
    be[23 - i] = static_cast<uint8_t>(hi >> (8 * i));
  }
  return ToHex(be);
}

size_t Chain::mempool_bytes() const {
  size_t n = 0;
  for (const MempoolEntry& e : mempool_) n += e.raw.size();
  return n;
}

void Chain::SeedMempool() {
  // A few pending payments, each spending the never-spent payment output of
  // a recent transfer the node already holds.
  for (uint64_t h = p_.start_height + 1; h-- > kCoinbaseMaturity && mempool_.size() < 3;) {
    // Checked before BuildBlock, which is far more work, and it guarantees that txs[1] exists.
    std::vector<Transfer> ts = Transfers(h);
    if (ts.empty()) continue;
    Block b = BuildBlock(h);
    const Transfer& t = ts[0];
    TxIn in;
    in.prev_txid = b.txs[1].txid;
    in.prev_index = 0;
    in.script.push_back(33);
    in.script.insert(in.script.end(), wallet_pub_[t.payee].begin(), wallet_pub_[t.payee].end());
    int to = static_cast<int>(Mix(h, 40) % kWalletCount);
    Tx tx;
    tx.vin.push_back(std::move(in));
    // The 2000 held back is the fee.
    tx.vout.push_back(TxOut{t.pay - 2000, PayToKeyHashScript(wallet_h160_[to])});
    TxRecord r = MakeRecord(std::move(tx), {to});
    // Entries are dated 0, 7 and 14 seconds before the start.
    mempool_.push_back({r.txid, r.raw, p_.start_time - static_cast<int64_t>(mempool_.size()) * 7});
  }
}

}  // namespace tovrenna

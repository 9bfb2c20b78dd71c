// Transactions and blocks of the simulated chain, in the usual legacy wire
// form: little-endian integers, compact-size counts, hashes in internal byte
// order (shown reversed as hex).
#ifndef TOVRENNA_DEVNODE_TX_H_
#define TOVRENNA_DEVNODE_TX_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrenna {

using Hash32 = std::array<uint8_t, 32>;

struct TxIn {
  Hash32 prev_txid{};            // all zero for a coinbase
  uint32_t prev_index = 0;       // 0xffffffff for a coinbase
  std::vector<uint8_t> script;   // scriptSig, or the coinbase data
  uint32_t sequence = 0xffffffff;
  bool is_coinbase() const;
};

struct TxOut {
  int64_t value = 0;  // in base units, 10^8 per coin
  std::vector<uint8_t> script;
};

struct Tx {
  int32_t version = 1;
  std::vector<TxIn> vin;
  std::vector<TxOut> vout;
  uint32_t locktime = 0;
};

/// The wire form of `tx`.
std::vector<uint8_t> SerializeTx(const Tx& tx);

/// Parses one whole transaction; std::nullopt when `raw` is not exactly one
/// well-formed transaction (truncated, trailing bytes, absurd counts).
std::optional<Tx> DecodeTx(std::span<const uint8_t> raw);

/// The 80-byte header's fields.
struct BlockHeader {
  int32_t version = 0x20000000;
  Hash32 prev{};
  Hash32 merkle_root{};
  uint32_t time = 0;
  uint32_t bits = 0;
  uint32_t nonce = 0;
};

std::array<uint8_t, 80> SerializeHeader(const BlockHeader& h);

/// Hash256 of `data`.
Hash32 HashOf(std::span<const uint8_t> data);

/// The merkle root of `txids` (the last one paired with itself on odd
/// levels); all zero for an empty list.
Hash32 MerkleRoot(std::vector<Hash32> txids);

/// Lower-case hex of `bytes` as they are.
std::string ToHex(std::span<const uint8_t> bytes);
/// Lower-case hex of a hash in display order (bytes reversed).
std::string HashToHex(const Hash32& h);
/// Bytes of an even-length hex text (either case); std::nullopt otherwise.
std::optional<std::vector<uint8_t>> FromHex(std::string_view hex);
/// A display-order hex hash (64 hex digits) in internal byte order.
std::optional<Hash32> HashFromHex(std::string_view hex);

}  // namespace tovrenna

#endif  // TOVRENNA_DEVNODE_TX_H_

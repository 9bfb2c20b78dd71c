// The simulated chain: a pure function of its parameters (seed, heights,
// pace, start time) and the seconds elapsed since the node started, plus the
// transactions submitted to its mempool.
//
// The node starts at `start_height`, catches up with its peers'
// `peer_height` at `sync_rate` blocks a second, then gains a block every
// `block_interval` seconds: mined by itself, or relayed from the network
// when mining is off. Every block pays its coinbase to one of a few
// simulated wallets; from height 100 on, a block may carry up to three
// transfers, the first spending the coinbase of the block 100 below, each
// next one the change of the one before. So whether an output is spent
// follows from the heights alone, and nothing is ever spent twice.
//
// Not thread-safe: the caller serialises access (the RPC layer holds one
// lock per request).
#ifndef TOVRENNA_DEVNODE_CHAIN_H_
#define TOVRENNA_DEVNODE_CHAIN_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "devnode/tx.h"

namespace tovrenna {

struct ChainParams {
  uint64_t seed = 1;
  uint64_t start_height = 1000;
  uint64_t peer_height = 5000;
  double block_interval = 10;
  double sync_rate = 200;
  bool mine = true;
  int64_t start_time = 1700000000;  // Unix seconds at elapsed 0
};

/// One transaction with where it stands in the chain.
struct TxRecord {
  Tx tx;
  std::vector<uint8_t> raw;
  Hash32 txid{};
  // Owner (wallet index) of each output, -1 when not a simulated wallet.
  std::vector<int> out_owner;
  // Owner and value of the one spent output; -1 for a coinbase.
  int in_owner = -1;
  int64_t in_value = 0;
};

struct Block {
  uint64_t height = 0;
  BlockHeader header;
  Hash32 hash{};
  std::vector<TxRecord> txs;
  size_t size = 0;  // bytes of the whole serialised block
  std::vector<uint8_t> Serialize() const;
};

struct MempoolEntry {
  Hash32 txid{};
  std::vector<uint8_t> raw;
  int64_t time = 0;
};

/// An unspent or spent output of a wallet, for the address methods.
struct WalletOutput {
  uint64_t height;
  int tx_index;
  int vout;
  int64_t value;
  bool coinbase;
  bool spent;
};

inline constexpr int kWalletCount = 8;
inline constexpr uint64_t kCoinbaseMaturity = 100;
inline constexpr int64_t kCoin = 100000000;

class Chain {
 public:
  explicit Chain(const ChainParams& p);

  const ChainParams& params() const { return p_; }

  /// The node's height after `elapsed` seconds.
  uint64_t HeightAt(double elapsed) const;
  /// Seconds from the start until the node has caught up with its peers.
  double SyncSeconds() const { return sync_seconds_; }
  bool Syncing(double elapsed) const { return elapsed < sync_seconds_; }

  /// The hash of the block at `height`. Extends the internal caches up to it.
  const Hash32& BlockHash(uint64_t height);
  /// The block at `height`, built afresh (its hash comes from the cache).
  Block BuildBlock(uint64_t height);
  /// Where a transaction with this txid lies, among heights up to `tip`.
  std::optional<std::pair<uint64_t, int>> FindTx(const Hash32& txid, uint64_t tip);
  /// The height of a block with this hash, among heights up to `tip`.
  std::optional<uint64_t> FindBlock(const Hash32& hash, uint64_t tip);

  /// Simulated wallet addresses; index 0 receives the node's own mining.
  const std::string& WalletAddress(int i) const { return wallet_address_[i]; }
  /// The wallet index of an address, -1 for any other address.
  int WalletIndex(const std::string& address) const;
  /// Every output ever paid to wallet `w` in blocks up to `tip`, newest
  /// block first, with whether a block up to `tip` spends it.
  std::vector<WalletOutput> WalletOutputs(int w, uint64_t tip) const;
  /// Heights (newest first) of blocks up to `tip` with a transaction that
  /// pays or spends from wallet `w`, until `limit` transactions are found.
  std::vector<std::pair<uint64_t, int>> WalletTxs(int w, uint64_t tip, uint64_t limit) const;

  /// The simulated miner's hash rate while mining at `height`.
  double HashRate(uint64_t height) const;
  double Difficulty() const { return difficulty_; }
  uint32_t Bits() const { return bits_; }
  /// Total work up to and including `height`, as 64 hex digits.
  std::string ChainWork(uint64_t height) const;
  int64_t BlockTime(uint64_t height) const;
  int64_t Subsidy(uint64_t height) const;

  std::vector<MempoolEntry>& mempool() { return mempool_; }
  size_t mempool_bytes() const;

 private:
  struct Transfer {
    int payer, payee;
    int64_t input, pay, fee, change;
  };
  uint64_t Mix(uint64_t a, uint64_t b) const;
  int CoinbaseOwner(uint64_t height) const;
  int64_t CoinbaseValue(uint64_t height) const;
  std::vector<Transfer> Transfers(uint64_t height) const;
  int TransferCount(uint64_t height) const;
  int64_t Fees(uint64_t height) const;
  TxRecord MakeCoinbase(uint64_t height) const;
  TxRecord MakeRecord(Tx tx, std::vector<int> owners) const;
  Block Assemble(uint64_t height, const Hash32& prev) const;
  void Extend(uint64_t height);
  void SeedMempool();

  ChainParams p_;
  uint64_t base_height_;  // the height at which the node has caught up
  double sync_seconds_;
  double hash_rate_;
  double difficulty_;
  uint32_t bits_;
  std::vector<std::array<uint8_t, 33>> wallet_pub_;
  std::vector<std::array<uint8_t, 20>> wallet_h160_;
  std::vector<std::string> wallet_address_;
  std::vector<Hash32> hashes_;  // block hashes by height, filled on demand
  // First 8 bytes of a txid or block hash to where it lies; full values are
  // compared after a hit.
  std::unordered_multimap<uint64_t, uint64_t> tx_index_;  // height << 8 | tx index
  std::unordered_multimap<uint64_t, uint64_t> block_index_;
  std::vector<MempoolEntry> mempool_;
};

}  // namespace tovrenna

#endif  // TOVRENNA_DEVNODE_CHAIN_H_

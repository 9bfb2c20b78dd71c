/*
 * Rebuilds a small chain from height 0 to past the point of catching up and checks it from
 * outside: timing, links and hashes, money balance, wallet views and lookups. The central test
 * keeps its own ledger of outputs and spends taken from the blocks, then holds WalletOutputs
 * against it, which would expose the wallet arithmetic drifting away from the blocks.
 */
#include "devnode/chain.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "crypto/hash/hash.h"

namespace tovrenna {
namespace {

// Catching up takes (300 - 100) / 100 = 2 seconds, after which a block arrives every 2 seconds.
// Several expected heights below rest on these numbers.
ChainParams Small() {
  ChainParams p;
  p.seed = 42;
  p.start_height = 100;
  p.peer_height = 300;
  p.sync_rate = 100;
  p.block_interval = 2;
  p.start_time = 1700000000;
  return p;
}

TEST(Chain, HeightFollowsSyncThenBlockInterval) {
  Chain c(Small());
  struct Row {
    // At 1.999 seconds 199 blocks have been gained, giving 299. At 12 seconds the 10 since
    // catching up give 5 more than 300. A negative time counts as 0.
    double elapsed;
    uint64_t height;
  } rows[] = {{-1, 100}, {0, 100}, {1, 200}, {1.999, 299}, {2, 300}, {3.99, 300}, {4, 301}, {12, 305}};
  for (const Row& r : rows) EXPECT_EQ(c.HeightAt(r.elapsed), r.height) << r.elapsed;
  EXPECT_TRUE(c.Syncing(1.999));
  EXPECT_FALSE(c.Syncing(2));
}

TEST(Chain, NodeAheadOfItsPeersIsNeverSyncing) {
  ChainParams p = Small();
  // Above the peers' 300, so the block interval applies from the first second.
  p.start_height = 500;
  Chain c(p);
  EXPECT_FALSE(c.Syncing(0));
  EXPECT_EQ(c.HeightAt(0), 500u);
  EXPECT_EQ(c.HeightAt(2), 501u);
}

TEST(Chain, SameSeedSameChainOtherSeedOtherChain) {
  Chain a(Small()), b(Small());
  ChainParams p = Small();
  p.seed = 43;
  Chain other(p);
  EXPECT_EQ(a.BlockHash(250), b.BlockHash(250));
  EXPECT_NE(a.BlockHash(250), other.BlockHash(250));
}

TEST(Chain, BlocksLinkAndCommitToTheirTransactions) {
  Chain c(Small());
  // Runs past 300 to cover both ways of dating blocks and the change of coinbase owner.
  for (uint64_t h = 0; h <= 320; ++h) {
    Block b = c.BuildBlock(h);
    EXPECT_EQ(b.hash, Hash256(SerializeHeader(b.header)).value()) << h;
    EXPECT_EQ(b.hash, c.BlockHash(h)) << h;
    EXPECT_EQ(b.header.prev, h == 0 ? Hash32{} : c.BlockHash(h - 1)) << h;
    std::vector<Hash32> ids;
    for (const TxRecord& t : b.txs) {
      ids.push_back(t.txid);
      EXPECT_EQ(t.raw, SerializeTx(t.tx));
      EXPECT_EQ(t.txid, Hash256(t.raw).value());
    }
    EXPECT_EQ(b.header.merkle_root, MerkleRoot(ids)) << h;
    EXPECT_EQ(b.size, b.Serialize().size());
    if (h > 0) {
      // Equal times are allowed, since whole seconds can repeat when blocks come faster than one a
      // second.
      EXPECT_GE(b.header.time, c.BuildBlock(h - 1).header.time) << h;
    }
  }
}

// Every input spends an output that exists, no output is spent twice, the
// values balance, and the wallet view agrees with what the blocks spend.
TEST(Chain, SpendsAreConsistentAndWalletViewAgrees) {
  Chain c(Small());
  const uint64_t tip = 320;
  std::map<std::pair<Hash32, uint32_t>, int64_t> outputs;
  std::set<std::pair<Hash32, uint32_t>> spent;
  int transfers = 0;
  for (uint64_t h = 0; h <= tip; ++h) {
    Block b = c.BuildBlock(h);
    int64_t fees = 0;
    for (size_t i = 0; i < b.txs.size(); ++i) {
      const Tx& tx = b.txs[i].tx;
      int64_t in = 0, out = 0;
      // The coinbase at index 0 creates money and has no earlier output to look up.
      if (i > 0) {
        ++transfers;
        for (const TxIn& vin : tx.vin) {
          auto key = std::make_pair(vin.prev_txid, vin.prev_index);
          // Outputs are entered in block order, so this also fails when a transaction spends
          // something created later.
          ASSERT_TRUE(outputs.count(key)) << "height " << h << " spends an unknown output";
          EXPECT_TRUE(spent.insert(key).second) << "height " << h << " double-spends";
          in += outputs[key];
        }
      }
      for (uint32_t n = 0; n < tx.vout.size(); ++n) {
        outputs[{b.txs[i].txid, n}] = tx.vout[n].value;
        out += tx.vout[n].value;
      }
      if (i > 0) {
        // Strictly greater, because each transfer must leave a fee.
        EXPECT_GT(in, out);
        fees += in - out;
      }
    }
    int64_t coinbase = 0;
    for (const TxOut& o : b.txs[0].tx.vout) coinbase += o.value;
    EXPECT_EQ(coinbase, c.Subsidy(h) + fees) << h;
  }
  // Guards against the loop passing merely because hardly any transfers were drawn.
  EXPECT_GT(transfers, 50);

  size_t seen = 0;
  for (int w = 0; w < kWalletCount; ++w) {
    for (const WalletOutput& o : c.WalletOutputs(w, tip)) {
      Block b = c.BuildBlock(o.height);
      auto key = std::make_pair(b.txs[o.tx_index].txid, static_cast<uint32_t>(o.vout));
      ASSERT_TRUE(outputs.count(key));
      EXPECT_EQ(outputs[key], o.value);
      EXPECT_EQ(spent.count(key) == 1, o.spent) << o.height << "/" << o.tx_index << "/" << o.vout;
      ++seen;
    }
  }
  // Each entry was found in the ledger, so equal totals show that the wallets together list as
  // many outputs as the blocks created.
  EXPECT_EQ(seen, outputs.size());
}

TEST(Chain, FindsTransactionsAndBlocksOnlyUpToTheTip) {
  Chain c(Small());
  Block b = c.BuildBlock(250);
  for (size_t i = 0; i < b.txs.size(); ++i) {
    auto where = c.FindTx(b.txs[i].txid, 300);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->first, 250u);
    EXPECT_EQ(where->second, static_cast<int>(i));
  }
  // The cache already reaches 300 here, so this shows that the tip limits the answer, not how far
  // the cache was filled.
  EXPECT_FALSE(c.FindTx(b.txs[0].txid, 249));
  EXPECT_EQ(c.FindBlock(b.hash, 300), std::optional<uint64_t>(250));
  EXPECT_FALSE(c.FindBlock(b.hash, 249));
  EXPECT_FALSE(c.FindTx(Hash32{}, 300));
}

TEST(Chain, MiningPaysTheNodesWalletRelayingDoesNot) {
  ChainParams p = Small();
  Chain mining(p);
  p.mine = false;
  Chain relay(p);
  std::string own = mining.WalletAddress(0);
  EXPECT_EQ(mining.WalletIndex(own), 0);
  EXPECT_EQ(mining.WalletIndex("not an address"), -1);
  // Own mining starts to matter at 301, the first block after catching up; up to 300 both chains
  // draw their owners alike.
  for (uint64_t h = 301; h <= 310; ++h) {
    EXPECT_EQ(mining.BuildBlock(h).txs[0].out_owner[0], 0);
    EXPECT_NE(relay.BuildBlock(h).txs[0].out_owner[0], 0);
  }
}

TEST(Chain, DifficultyMatchesTheHashRateAndInterval) {
  Chain c(Small());
  double expected = c.HashRate(0) / 0.9;  // HashRate jitters within 0.9..1.1 of the base
  double hashes_per_block = c.Difficulty() * 4294967296.0;
  // Halved because a block takes 2 seconds. `expected` can be up to 1.1 / 0.9, about 1.22 times
  // the base rate, which puts the base at most 18 percent below it; the 20 percent tolerance
  // leaves a little for the rounding of the bits.
  EXPECT_NEAR(hashes_per_block / 2, expected, expected * 0.2);
  for (uint64_t h = 0; h < 50; ++h) EXPECT_GT(c.HashRate(h), 0);
  EXPECT_EQ(c.ChainWork(0).size(), 64u);
  // Comparing text works because both values have 64 digits with leading zeros.
  EXPECT_LT(c.ChainWork(10), c.ChainWork(11));
}

}  // namespace
}  // namespace tovrenna

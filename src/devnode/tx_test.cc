/*
 * Checks the transaction codec, the hashing, the merkle root and the hex helpers against fixed
 * published values and small hand-built inputs. The known coinbase ties them together: its decoded
 * form must serialise back to the same bytes, its hash must be the txid, and that txid as merkle
 * root must give the known header hash.
 */
#include "devnode/tx.h"

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

// The first block of the best-known chain of this format: its coinbase, its
// txid and its header hash, as published.
constexpr char kGenesisCoinbase[] =
    "01000000010000000000000000000000000000000000000000000000000000000000000000ffffffff4d04ffff001d01"
    "04455468652054696d65732030332f4a616e2f32303039204368616e63656c6c6f72206f6e206272696e6b206f6620"
    "7365636f6e64206261696c6f757420666f722062616e6b73ffffffff0100f2052a01000000434104678afdb0fe554827"
    "1967f1a67130b7105cd6a828e03909a67962e0ea1f61deb649f6bc3f4cef38c4f35504e51ec112de5c384df7ba0b8d57"
    "8a4c702b6bf11d5fac00000000";
constexpr char kGenesisTxid[] = "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b";
constexpr char kGenesisHash[] = "000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f";

TEST(Tx, GenesisCoinbaseDecodesReserialisesAndHashes) {
  std::optional<std::vector<uint8_t>> raw = FromHex(kGenesisCoinbase);
  ASSERT_TRUE(raw);
  std::optional<Tx> tx = DecodeTx(*raw);
  ASSERT_TRUE(tx);
  ASSERT_EQ(tx->vin.size(), 1u);
  EXPECT_TRUE(tx->vin[0].is_coinbase());
  ASSERT_EQ(tx->vout.size(), 1u);
  EXPECT_EQ(tx->vout[0].value, 5000000000);
  EXPECT_EQ(SerializeTx(*tx), *raw);
  EXPECT_EQ(HashToHex(HashOf(*raw)), kGenesisTxid);
}

TEST(Tx, GenesisHeaderHashes) {
  BlockHeader h;
  h.version = 1;
  // The prev field stays all zero, as nothing precedes this block. HashFromHex reverses the
  // displayed txid, because the header holds internal byte order.
  h.merkle_root = *HashFromHex(kGenesisTxid);
  h.time = 1231006505;
  h.bits = 0x1d00ffff;
  h.nonce = 2083236893;
  EXPECT_EQ(HashToHex(HashOf(SerializeHeader(h))), kGenesisHash);
  // A single txid is its own root: nothing is paired or hashed.
  EXPECT_EQ(MerkleRoot({h.merkle_root}), h.merkle_root);
}

TEST(Tx, DecodeRejectsEveryTruncationAndTrailingBytes) {
  std::vector<uint8_t> raw = *FromHex(kGenesisCoinbase);
  for (size_t n = 0; n < raw.size(); ++n) {
    EXPECT_FALSE(DecodeTx(std::span<const uint8_t>(raw.data(), n))) << n;
  }
  raw.push_back(0);
  EXPECT_FALSE(DecodeTx(raw));
}

TEST(Tx, DecodeRejectsCountsBeyondTheInput) {
  // Version, then an input count of 2^32-1 with nothing behind it.
  EXPECT_FALSE(DecodeTx(*FromHex("01000000feffffffff")));
  // The marker 0xff announces an eight-byte count, here 2^64-1, so a size computed as count times
  // element size would wrap around.
  EXPECT_FALSE(DecodeTx(*FromHex("01000000ffffffffffffffffff")));
}

TEST(MerkleRoot, PairsTheLastWithItselfOnOddLevels) {
  Hash32 a{}, b{}, c{};
  a[0] = 1;
  b[0] = 2;
  c[0] = 3;
  auto pair = [](const Hash32& x, const Hash32& y) {
    std::vector<uint8_t> cat(x.begin(), x.end());
    cat.insert(cat.end(), y.begin(), y.end());
    return HashOf(cat);
  };
  EXPECT_EQ(MerkleRoot({}), Hash32{});
  EXPECT_EQ(MerkleRoot({a, b}), pair(a, b));
  // Three leaves leave c without a partner, so the level above is pair(a, b) and pair(c, c), and
  // hashing those two gives the root.
  EXPECT_EQ(MerkleRoot({a, b, c}), pair(pair(a, b), pair(c, c)));
}

TEST(Hex, ParsesEitherCaseAndRejectsOddOrForeignText) {
  EXPECT_EQ(ToHex(*FromHex("00ffAb")), "00ffab");
  for (const char* bad : {"0", "abc", "zz", "0x00", " 00"}) EXPECT_FALSE(FromHex(bad)) << bad;
  EXPECT_FALSE(HashFromHex("00"));
  // The length is right at 64 digits, so only the last character can cause the refusal.
  EXPECT_FALSE(HashFromHex(std::string(63, '0') + "g"));
  EXPECT_EQ(HashToHex(*HashFromHex(kGenesisHash)), kGenesisHash);
}

}  // namespace
}  // namespace tovrenna

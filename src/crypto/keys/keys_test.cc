#include "crypto/keys/keys.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <secp256k1.h>

namespace tovrenna {
namespace {

std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> out;
  auto nibble = [](char c) {
    // Digits sort before letters in ASCII. Setting bit 0x20 folds upper case to lower: 'B' (0x42)
    // becomes 0x62, and 0x62 - 0x61 + 10 = 11.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
  };
  // Testing i + 1 keeps the second digit in range; an odd last digit is dropped and empty text
  // gives no bytes.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

std::string ToHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// The cases sit around the carry to a second digit: 0x39 is 57, the last single digit "z", and
// 0x3a is 58 = 1 * 58 + 0, so "21". Likewise 0xff is 255 = 4 * 58 + 23, digits "5" and "Q".
TEST(Base58Encode, Examples) {
  const struct {
    const char* hex;
    const char* want;
  } kCases[] = {
      {"616263", "ZiCa"},  {"0000616263", "11ZiCa"},
      {"39", "z"},         {"3a", "21"},
      {"0001", "12"},      {"0100", "5R"},
      {"", ""},            {"00", "1"},
      {"0000", "11"},      {"ff", "5Q"},
      {"000000ffff", "111LUv"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(base58Encode(FromHex(c.hex)), c.want) << "input " << c.hex;
  }
}

// Version 0 is itself a leading zero byte, so with 20 zero bytes of payload the text starts with
// 21 ones. Under version 50 or 111 the same zeros no longer lead, and no run of ones appears.
TEST(Base58CheckEncode, Examples) {
  const std::vector<uint8_t> zeros20(20, 0);
  const std::vector<uint8_t> abc = {0x61, 0x62, 0x63};
  const struct {
    uint8_t version;
    std::vector<uint8_t> payload;
    const char* want;
  } kCases[] = {
      {0, {}, "1Wh4bh"},
      {0, abc, "14h3c6cfU92"},
      {0, zeros20, "1111111111111111111114oLvT2"},
      {50, zeros20, "M7uAERuQW2AotfyLDyewFGcLUDtAYu9v5V"},
      {111, zeros20, "mfWxJ45yp2SFn7UciZyNpvDKrzbhyfKrY8"},
  };
  for (const auto& c : kCases) {
    Result<std::string> got = Base58CheckEncode(c.version, c.payload);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), c.want) << "version " << int{c.version};
  }
  // The record of version 0 and "abc" is 00 61 62 63 57 39 61 9D.
  EXPECT_EQ(Base58CheckEncode(0, abc).value(),
            base58Encode(FromHex("00616263573961" "9d")));
}

TEST(PubKeyToAddress, RefusesOnlyTheEmptyKey) {
  Result<std::string> empty = PubKeyToAddress({}, 50);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(), "public key bytes cannot be empty");

  // One byte is no valid curve point, yet it is accepted because the key is only hashed. The hash
  // is 20 bytes whatever the key's length, so the record still has 25.
  const uint8_t one[] = {0x02};
  Result<std::string> single = PubKeyToAddress(one, 50);
  ASSERT_TRUE(single.ok());
  EXPECT_EQ(single.value().size(), 34u);
  EXPECT_EQ(single.value()[0], 'M');
}

TEST(PubKeyToAddress, AddressesOfTheBasePoint) {
  // Compressed G; the version 0 address is the widely published one of
  // private key 1, the others were computed independently.
  const std::vector<uint8_t> g = FromHex(
      "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  const struct {
    uint8_t version;
    const char* want;
  } kCases[] = {
      {0, "1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH"},
      {50, "MJaRnao1s62a2zAKSkmG582KbLKianqb7v"},
      {111, "mrCDrCybB6J1vRfbwM5hemdJz73FwDBC8r"},
  };
  for (const auto& c : kCases) {
    Result<std::string> got = PubKeyToAddress(g, c.version);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), c.want) << "version " << int{c.version};
  }
}

// Hands out prepared 32-byte draws, one per call, and counts the calls.
struct ScriptedSource {
  std::vector<std::vector<uint8_t>> draws;
  size_t calls = 0;

  // The function captures this, so the object must stay alive and in place for as long as the
  // function may be called.
  RandomSource Source() {
    return [this](std::span<uint8_t> out) {
      // Past the end of the script the last draw repeats, so a single entry can play a stuck
      // source. The script must not be empty, as size() - 1 would wrap around.
      const std::vector<uint8_t>& d = draws[std::min(calls, draws.size() - 1)];
      ++calls;
      if (out.size() != d.size()) return Error::Msg("unexpected draw size");
      std::memcpy(out.data(), d.data(), d.size());
      return Error();
    };
  }
};

class GenerateKeyPairTest : public ::testing::Test {
 protected:
  // A function left installed could be called by a later test after the locals it captured are
  // gone. Null becomes an empty std::function, which GenerateKeyPair takes to mean the system
  // source.
  void TearDown() override { SetRandomSourceForTesting(nullptr); }
};

// The order n of the secp256k1 group is the first value too large for a key; n-1 below is the
// largest valid one.
constexpr char kOrder[] =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
constexpr char kOrderMinus1[] =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";

// The row for n-1 differs from the row for 1 only in the first byte of the public key: negating a
// point keeps X and flips the parity of Y.
TEST_F(GenerateKeyPairTest, KnownPublicKeys) {
  // 1G, 2G, 3G and (n-1)G = -G are the published multiples of the SEC 2
  // base point; the last two rows were checked with independent code.
  const struct {
    const char* priv;
    const char* pub;
  } kCases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000001",
       "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"},
      {"0000000000000000000000000000000000000000000000000000000000000002",
       "02c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5"},
      {"0000000000000000000000000000000000000000000000000000000000000003",
       "02f9308a019258c31049344f85f89d5229b531c845836f99b08601f113bce036f9"},
      {kOrderMinus1,
       "0379be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"},
      {"0000000000000000000000000000000000000000000000000000000000001234",
       "0337a4aef1f8423ca076e4b7d99a8cabff40ddb8231f2a9f01081f15d7fa65c1ba"},
      {"00f0e1d2c3b4a5968778695a4b3c2d1e0f00112233445566778899aabbccddee",
       "02c37ac715039b78d96fa7e49e03f94954281697bead63eb07cd5d024e0752213e"},
  };
  for (const auto& c : kCases) {
    ScriptedSource script{{FromHex(c.priv)}};
    SetRandomSourceForTesting(script.Source());
    Result<KeyPair> got = GenerateKeyPair();
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(ToHex(got.value().privKey), c.priv);
    EXPECT_EQ(ToHex(got.value().pubKey), c.pub);
    // One call also shows that the seed for the context does not come from the scripted source.
    EXPECT_EQ(script.calls, 1u);
  }
}

// The draws are 0, n, 2^256 - 1 and n-1. The first three must be refused, so the fourth call
// supplies the key; reducing modulo n would have accepted the third draw.
TEST_F(GenerateKeyPairTest, RejectsOutOfRangeDraws) {
  ScriptedSource script{{FromHex(std::string(64, '0')), FromHex(kOrder),
                         FromHex(std::string(64, 'f')), FromHex(kOrderMinus1)}};
  SetRandomSourceForTesting(script.Source());
  Result<KeyPair> got = GenerateKeyPair();
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(script.calls, 4u);
  EXPECT_EQ(ToHex(got.value().privKey), kOrderMinus1);
}

TEST_F(GenerateKeyPairTest, StuckSourceEndsInsteadOfLooping) {
  ScriptedSource script{{FromHex(std::string(64, '0'))}};
  SetRandomSourceForTesting(script.Source());
  Result<KeyPair> got = GenerateKeyPair();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "generate private key: the random source gave no valid key in "
            "128 draws");
  // The count and the message both repeat kMaxDraws, so changing that bound means changing this
  // test.
  EXPECT_EQ(script.calls, 128u);
}

ssize_t FailingGetrandom(void*, size_t, unsigned int) {
  // The code must not be EINTR, which the fill loop would retry forever.
  errno = EIO;
  return -1;
}

TEST_F(GenerateKeyPairTest, RandomSourceFailure) {
  int calls = 0;
  // Running the real fill loop inside the source covers the whole error path: its message must
  // come back behind the "generate private key" prefix.
  SetRandomSourceForTesting([&calls](std::span<uint8_t> out) {
    ++calls;
    return FillFromGetrandom(out, &FailingGetrandom);
  });
  Result<KeyPair> got = GenerateKeyPair();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "generate private key: getrandom: Input/output error");
  EXPECT_EQ(calls, 1);  // no second attempt after a failure
}

TEST_F(GenerateKeyPairTest, OperatingSystemSource) {
  Result<KeyPair> a = GenerateKeyPair();
  Result<KeyPair> b = GenerateKeyPair();
  ASSERT_TRUE(a.ok()) << a.error().text();
  ASSERT_TRUE(b.ok()) << b.error().text();
  EXPECT_NE(a.value().privKey, b.value().privKey);

  // The public key must be d*G for the drawn d, recomputed independently.
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  secp256k1_pubkey pub;
  // This context is not randomised, yet it must give the same point, since blinding changes the
  // course of the computation and not its result.
  ASSERT_EQ(secp256k1_ec_pubkey_create(ctx, &pub, a.value().privKey.data()), 1);
  uint8_t ser[33];
  // Passed in as the room available and set by the call to the length written.
  size_t len = sizeof ser;
  ASSERT_EQ(secp256k1_ec_pubkey_serialize(ctx, ser, &len, &pub,
                                          SECP256K1_EC_COMPRESSED),
            1);
  secp256k1_context_destroy(ctx);
  EXPECT_EQ(ToHex(ser), ToHex(a.value().pubKey));
}

TEST(KeyPair, DestructorWipesPrivateKey) {
  // Raw storage outlives the object placed in it, so its bytes can still be read after the
  // destructor has run.
  alignas(KeyPair) unsigned char storage[sizeof(KeyPair)];
  KeyPair* pair = new (storage) KeyPair;
  // A new KeyPair is already all zeros, so without this fill the test would pass even if nothing
  // were wiped.
  pair->privKey.fill(0xa5);
  pair->pubKey.fill(0x5a);
  const size_t offset = offsetof(KeyPair, privKey);
  pair->~KeyPair();
  for (size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(storage[offset + i], 0) << "byte " << i;
  }
}

// Stands in for getrandom(2): hands out 5 bytes at a time and is
// interrupted once before the second chunk.
struct ChoppyGetrandom {
  static inline int calls = 0;
  static ssize_t Call(void* buf, size_t len, unsigned int) {
    if (++calls == 2) {
      errno = EINTR;
      return -1;
    }
    const size_t n = std::min<size_t>(len, 5);
    // Marks each byte with the call that wrote it: call 1 writes 0x41, call 3 writes 0x43.
    std::memset(buf, 0x40 + calls, n);
    return static_cast<ssize_t>(n);
  }
};

TEST(FillFromGetrandom, RetriesShortReadsAndInterrupts) {
  ChoppyGetrandom::calls = 0;
  uint8_t buf[12] = {};
  ASSERT_TRUE(FillFromGetrandom(buf, &ChoppyGetrandom::Call).ok());
  // Calls 1 and 3 give 5 bytes each and call 4 the last 2, which makes 12; call 2 is the
  // interruption and must neither move the position nor lose bytes.
  EXPECT_EQ(ToHex(buf), "414141414143434343434444");
  EXPECT_EQ(ChoppyGetrandom::calls, 4);
}

TEST(FillFromGetrandom, ReportsTheSystemError) {
  uint8_t buf[32];
  Error err = FillFromGetrandom(buf, &FailingGetrandom);
  EXPECT_EQ(err.text(), "getrandom: Input/output error");
}

// Stands in for getentropy(3): records each request, fills it with the
// call's number, refuses requests over 256 bytes as the real one does, and
// is interrupted once before the second piece.
struct RecordingGetentropy {
  static inline std::vector<size_t> lengths;
  static int Call(void* buf, size_t len) {
    // Recorded before either failure, so refused and interrupted requests appear in the log too.
    lengths.push_back(len);
    if (len > 256) {
      errno = EIO;
      return -1;
    }
    if (lengths.size() == 2) {
      errno = EINTR;
      return -1;
    }
    std::memset(buf, static_cast<int>(lengths.size()), len);
    return 0;
  }
};

TEST(FillFromGetentropy, AsksForAtMost256BytesAtATime) {
  std::vector<uint8_t> buf(600);
  RecordingGetentropy::lengths.clear();
  ASSERT_TRUE(FillFromGetentropy(buf, &RecordingGetentropy::Call).ok());
  // 600 bytes need 256 + 256 + 88; the third 256 is the interrupted request being repeated.
  EXPECT_EQ(RecordingGetentropy::lengths, (std::vector<size_t>{256, 256, 256, 88}));
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[255], 1);
  EXPECT_EQ(buf[256], 3);  // the interrupted piece was asked again
  EXPECT_EQ(buf[599], 4);

  // Clearing also restarts the call numbers, which are taken from the log's size.
  RecordingGetentropy::lengths.clear();
  // A buffer of exactly the limit must take one request, with no empty one after it.
  uint8_t exact[256];
  ASSERT_TRUE(FillFromGetentropy(exact, &RecordingGetentropy::Call).ok());
  EXPECT_EQ(RecordingGetentropy::lengths, (std::vector<size_t>{256}));
}

// Any nonzero return makes the fill loop read errno, and EIO ends it at once.
int FailingGetentropy(void*, size_t) {
  errno = EIO;
  return -1;
}

TEST(FillFromGetentropy, ReportsTheSystemError) {
  uint8_t buf[32];
  Error err = FillFromGetentropy(buf, &FailingGetentropy);
  EXPECT_EQ(err.text(), "getentropy: Input/output error");
}

}  // namespace
}  // namespace tovrenna

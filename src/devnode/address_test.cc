/*
 * Holds Base58Decode and CheckAddress against tables: known byte and text pairs, characters that
 * must be refused, and broken addresses with the reason each must give. Valid addresses come from
 * Base58CheckEncode, so encoder and checker are tested against each other. Reasons are compared as
 * exact text, so rewording a message in CheckAddress fails here.
 */
#include "devnode/address.h"

#include <gtest/gtest.h>

#include "crypto/keys/keys.h"
#include "devnode/tx.h"

namespace tovrenna {
namespace {

// Vectors from the widely used Base58 test set (hex of the bytes, text).
TEST(Base58Decode, KnownVectors) {
  struct Case {
    const char* hex;
    const char* text;
  } cases[] = {
      {"", ""},
      {"61", "2g"},
      {"626262", "a3gV"},
      {"636363", "aPEr"},
      {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
      {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
      {"516b6fcd0f", "ABnLTmg"},
      {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
      {"572e4794", "3EFU7m"},
      {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
      {"10c8511e", "Rt5zm"},
      {"00000000000000000000", "1111111111"},
  };
  for (const Case& c : cases) {
    std::optional<std::vector<uint8_t>> got = Base58Decode(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(ToHex(*got), c.hex) << c.text;
  }
}

TEST(Base58Decode, RejectsCharactersOutsideTheAlphabet) {
  for (const char* bad : {"0", "O", "I", "l", "2g ", "+", "a3g\xc3\xa9"}) {
    EXPECT_FALSE(Base58Decode(bad)) << bad;
  }
}

// A failed encode gives the empty text, which CheckAddress reports as "invalid length", so the
// accepting test then stops at its assertion.
std::string Address(uint8_t version, std::vector<uint8_t> payload) {
  Result<std::string> a = Base58CheckEncode(version, payload);
  return a.ok() ? a.value() : "";
}

TEST(CheckAddress, AcceptsBothNetworksAndReturnsTheKeyHash) {
  std::vector<uint8_t> h(20);
  // The largest value is 19 * 13 = 247, so all twenty bytes differ and none wraps; a shifted or
  // reversed hash would show.
  for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<uint8_t>(i * 13);
  AddressCheck main = CheckAddress(Address(50, h));
  ASSERT_TRUE(main.valid) << main.reason;
  EXPECT_FALSE(main.testnet);
  EXPECT_EQ(main.version, 50);
  EXPECT_EQ(std::vector<uint8_t>(main.hash160.begin(), main.hash160.end()), h);
  AddressCheck test = CheckAddress(Address(111, h));
  ASSERT_TRUE(test.valid) << test.reason;
  EXPECT_TRUE(test.testnet);
}

TEST(CheckAddress, NamesWhatIsWrong) {
  std::vector<uint8_t> h(20, 7);
  std::string good = Address(50, h);
  std::string flipped = good;
  flipped[5] = flipped[5] == 'a' ? 'b' : 'a';
  // Version 50 is the top of 25 bytes. Dropping the last character divides the number by 58, and
  // 50 / 58 is below 1, so 24 bytes remain. Appending "1", the digit zero, multiplies by 58, and
  // 2900 needs a 26th byte.
  struct Case {
    std::string address;
    const char* reason;
  } cases[] = {
      {"", "invalid length"},
      {good.substr(0, good.size() - 1), "invalid length"},  // shorter than 25 bytes
      {good + "1", "invalid length"},
      {flipped, "invalid checksum"},
      {good.substr(0, 10) + "0" + good.substr(11), "invalid Base58 character"},
      {Address(0, h), "unknown version byte"},
      {Address(50, std::vector<uint8_t>(21, 7)), "invalid length"},
      {std::string(100, 'z'), "invalid length"},
  };
  for (const Case& c : cases) {
    AddressCheck r = CheckAddress(c.address);
    EXPECT_FALSE(r.valid) << c.address;
    EXPECT_EQ(r.reason, c.reason) << c.address;
  }
}

}  // namespace
}  // namespace tovrenna

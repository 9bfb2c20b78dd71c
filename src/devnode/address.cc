/*
 * Decodes and checks Base58Check addresses and builds the script for a key hash. CheckAddress
 * tests length, characters, decoded size, checksum and version in that order, and the reason it
 * gives names the first test that failed. The version, network and hash are filled in only when
 * all of them pass.
 */
#include "devnode/address.h"

#include <algorithm>
#include <cstring>

#include "crypto/hash/hash.h"
#include "crypto/keys/keys.h"

namespace tovrenna {
namespace {

int DigitValue(char c) {
  size_t pos = kBase58Alphabet.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

}  // namespace

std::optional<std::vector<uint8_t>> Base58Decode(std::string_view text) {
  size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;

  // Little-endian base-256 digits of the number, grown as needed.
  std::vector<uint8_t> num;
  num.reserve(text.size());
  for (size_t i = zeros; i < text.size(); ++i) {
    int d = DigitValue(text[i]);
    if (d < 0) return std::nullopt;
    unsigned carry = static_cast<unsigned>(d);
    // Multiplies the number by 58 and adds the digit: "21" goes from 1 to 1 * 58 + 0 = 58, the
    // byte 0x3a. The sum never exceeds 255 * 58 + 57 = 14847.
    for (uint8_t& b : num) {
      carry += static_cast<unsigned>(b) * 58;
      b = static_cast<uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      num.push_back(static_cast<uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  // Leading ones do not change the number's value, so their zero bytes are put back here.
  std::vector<uint8_t> out(zeros, 0);
  out.insert(out.end(), num.rbegin(), num.rend());
  return out;
}

AddressCheck CheckAddress(std::string_view address) {
  AddressCheck r;
  // An address is 25 bytes, at most 35 Base58 characters; a longer text
  // cannot be one and is not worth decoding.
  if (address.empty() || address.size() > 64) {
    r.reason = "invalid length";
    return r;
  }
  std::optional<std::vector<uint8_t>> bytes = Base58Decode(address);
  if (!bytes) {
    r.reason = "invalid Base58 character";
    return r;
  }
  if (bytes->size() != 25) {
    r.reason = "invalid length";
    return r;
  }
  // Bytes 0 to 20 are version and hash; bytes 21 to 24 hold the checksum.
  std::array<uint8_t, 32> check = Hash256(std::span<const uint8_t>(bytes->data(), 21)).value();
  if (!std::equal(check.begin(), check.begin() + 4, bytes->begin() + 21)) {
    r.reason = "invalid checksum";
    return r;
  }
  uint8_t version = (*bytes)[0];
  if (version != kMainnetVersion && version != kTestnetVersion) {
    r.reason = "unknown version byte";
    return r;
  }
  r.valid = true;
  r.version = version;
  r.testnet = version == kTestnetVersion;
  std::memcpy(r.hash160.data(), bytes->data() + 1, 20);
  return r;
}

std::vector<uint8_t> PayToKeyHashScript(const std::array<uint8_t, 20>& hash160) {
  std::vector<uint8_t> s(25);
  s[0] = 0x76;
  s[1] = 0xa9;
  // 0x14 is 20, the length of the hash that follows.
  s[2] = 0x14;
  std::copy(hash160.begin(), hash160.end(), s.begin() + 3);
  s[23] = 0x88;
  s[24] = 0xac;
  return s;
}

}  // namespace tovrenna

// Checking Base58Check addresses, the node's side of what genkey produces.
#ifndef TOVRENNA_DEVNODE_ADDRESS_H_
#define TOVRENNA_DEVNODE_ADDRESS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrenna {

/// The bytes of a Base58 text read as one big-endian number, with a zero
/// byte for each leading "1". std::nullopt when a character lies outside
/// the Base58 alphabet (0, O, I and l among them). The empty text gives no
/// bytes.
std::optional<std::vector<uint8_t>> Base58Decode(std::string_view text);

/// What CheckAddress found. When `valid` is false only `reason` is set.
struct AddressCheck {
  bool valid = false;
  std::string reason;  // why it is invalid, e.g. "invalid checksum"
  uint8_t version = 0;
  bool testnet = false;
  std::array<uint8_t, 20> hash160{};
};

/// Checks `address` as Base58Check: the alphabet, a decoded length of 25
/// bytes (version, 20-byte key hash, checksum), the checksum (first 4 bytes
/// of Hash256 of the first 21) and a version byte of the main (50) or the
/// test network (111).
AddressCheck CheckAddress(std::string_view address);

/// The standard pay-to-key-hash output script for `hash160`:
/// OP_DUP OP_HASH160 <20 bytes> OP_EQUALVERIFY OP_CHECKSIG.
std::vector<uint8_t> PayToKeyHashScript(const std::array<uint8_t, 20>& hash160);

}  // namespace tovrenna

#endif  // TOVRENNA_DEVNODE_ADDRESS_H_

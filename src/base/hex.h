// Lower-case hexadecimal digits, as every text of the program writes them.
#ifndef TOVRENNA_BASE_HEX_H_
#define TOVRENNA_BASE_HEX_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tovrenna {

inline constexpr char kHexDigits[] = "0123456789abcdef";

/// The value of a hexadecimal digit of either case, or -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Appends two digits per byte, most significant nibble first.
inline void AppendHex(std::string* out, std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    out->push_back(kHexDigits[b >> 4]);
    out->push_back(kHexDigits[b & 15]);
  }
}

/// Appends the low `digits` nibbles of `v`, most significant first.
inline void AppendHexDigits(std::string* out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out->push_back(kHexDigits[(v >> shift) & 15]);
}

}  // namespace tovrenna

#endif  // TOVRENNA_BASE_HEX_H_

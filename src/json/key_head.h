// The first eight bytes of a key as one number, which orders keys as
// their bytes do as far as it reaches. The writers sort an object's members
// by it; the key pool keeps it for every key. Internal to the JSON module.
#ifndef TOVRENNA_JSON_KEY_HEAD_H_
#define TOVRENNA_JSON_KEY_HEAD_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tovrenna::json_internal {

// The bytes of a key of n < 8 bytes from two overlapping pieces read at
// its start and at n - sizeof piece, in memory order, zero-padded.
template <typename Piece>
inline uint64_t Assemble(Piece lo, Piece hi, size_t hi_at) {
  if constexpr (std::endian::native == std::endian::little) {
    return uint64_t{lo} | (uint64_t{hi} << (8 * hi_at));
  } else {
    // Big-endian: the first byte is the most significant one of each piece.
    constexpr size_t kBits = 8 * sizeof(Piece);
    return (uint64_t{lo} << (64 - kBits)) | (uint64_t{hi} << (64 - kBits - 8 * hi_at));
  }
}

/// The first eight bytes of a key as a big-endian number, zero-padded:
/// comparing heads orders keys byte-wise as far as the heads reach, and
/// keys of at most eight bytes are told apart by it and their length.
inline uint64_t KeyHead(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t v;
  if (n >= 8) {
    std::memcpy(&v, p, 8);
  } else if (n >= 4) {
    // Two loads that overlap in the middle, rather than a copy of a
    // variable length: most keys are this short, and every object's keys
    // pass here.
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    v = Assemble(lo, hi, n - 4);
  } else if (n >= 2) {
    uint16_t lo, hi;
    std::memcpy(&lo, p, 2);
    std::memcpy(&hi, p + n - 2, 2);
    v = Assemble(lo, hi, n - 2);
  } else {
    const auto c = static_cast<uint8_t>(n == 1 ? *p : 0);
    v = Assemble(c, c, 0);
  }
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_KEY_HEAD_H_

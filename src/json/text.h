// Byte-level helpers of the JSON reader and the writers:
// searches, sixteen or eight bytes at a time, for the few bytes that end a
// plain run of string text. Internal to the JSON module.
#ifndef TOVRENNA_JSON_TEXT_H_
#define TOVRENNA_JSON_TEXT_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrenna::json_internal {

inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint64_t Load8(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

/// Nonzero when some byte of `x` is below `n` (n <= 128). Only whether a
/// flag is set is exact, not which byte carries it.
inline uint64_t HasByteBelow(uint64_t x, uint8_t n) { return (x - kOnes * n) & ~x & kHighs; }
/// Nonzero when some byte of `x` equals `c`.
inline uint64_t HasByte(uint64_t x, uint8_t c) { return HasByteBelow(x ^ (kOnes * c), 1); }
/// Nonzero when some byte of `x` is 0x80 or above.
inline uint64_t HasHighByte(uint64_t x) { return x & kHighs; }

/// The byte sets FindStringSpecial stops at. Every set holds the quotation
/// mark, the backslash and the control characters (below 0x20).
enum StringSpecials : unsigned {
  kStopQuoteBackslashControl = 0,
  kStopNonAscii = 1,  // and bytes 0x80 and above
  kStopHtml = 2,      // and < > &
};

/// The first byte in [p, end) that is in the set `kStops`, or `end` when
/// there is none. Strings in replies are mostly long runs of hex, so this is
/// the reader's and the writer's inner loop: sixteen
/// bytes a step with SSE2 (every x86-64 has it), eight elsewhere.
template <unsigned kStops>
inline const char* FindStringSpecial(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i m;
    if constexpr ((kStops & kStopNonAscii) != 0) {
      // As signed bytes, those below 0x20 are the controls and every byte
      // from 0x80 up: one comparison for both.
      m = _mm_cmplt_epi8(x, _mm_set1_epi8(0x20));
    } else {
      // x <= 0x1F as unsigned bytes exactly when min(x, 0x1F) == x.
      __m128i control_max = _mm_set1_epi8(0x1F);
      m = _mm_cmpeq_epi8(_mm_min_epu8(x, control_max), x);
    }
    m = _mm_or_si128(m, _mm_cmpeq_epi8(x, backslash));
    if constexpr ((kStops & kStopHtml) != 0) {
      // Pairs that differ in one bit share a comparison: x | 4 is 0x26 only
      // for '"' (0x22) and '&' (0x26), x | 2 is 0x3E only for '<' and '>'.
      m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(x, _mm_set1_epi8(4)), _mm_set1_epi8('&')),
                                       _mm_cmpeq_epi8(_mm_or_si128(x, _mm_set1_epi8(2)), _mm_set1_epi8('>'))));
    } else {
      m = _mm_or_si128(m, _mm_cmpeq_epi8(x, quote));
    }
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(m));
    if (bits != 0) return p + __builtin_ctz(bits);
    p += 16;
  }
#endif
  while (end - p >= 8) {
    uint64_t x = Load8(p);
    uint64_t m = HasByte(x, '"') | HasByte(x, '\\') | HasByteBelow(x, 0x20);
    if constexpr ((kStops & kStopHtml) != 0) m |= HasByte(x, '<') | HasByte(x, '>') | HasByte(x, '&');
    if constexpr ((kStops & kStopNonAscii) != 0) m |= HasHighByte(x);
    // A flag can be false only above a true one, so the lowest flag is
    // exact; on little-endian machines it is the first byte in memory.
    if (m != 0 && std::endian::native == std::endian::little) return p + std::countr_zero(m) / 8;
    if (m != 0) break;
    p += 8;
  }
  for (; p < end; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    if ((kStops & kStopNonAscii) != 0 && c >= 0x80) break;
    if ((kStops & kStopHtml) != 0 && (c == '<' || c == '>' || c == '&')) break;
  }
  return p;
}

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_TEXT_H_

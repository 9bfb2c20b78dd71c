// UTF-8 sequences: validation, decoding and encoding, by RFC 3629 (no
// overlong forms, no encoded surrogates, nothing above U+10FFFF).
#ifndef TOVRENNA_BASE_UTF8_H_
#define TOVRENNA_BASE_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovrenna {

/// The length (2 to 4) of the well-formed UTF-8 sequence that starts at
/// `p` (where *p >= 0x80), or 0 when the byte at `p` does not start one:
/// a stray continuation byte, an overlong form, an encoded surrogate, a
/// code point above U+10FFFF, or a sequence cut short by `end`.
inline size_t Utf8SequenceLength(const char* p, const char* end) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  size_t avail = static_cast<size_t>(end - p);
  unsigned char c = u[0];
  auto cont = [&](size_t i) { return i < avail && (u[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (avail < 2) return 0;
    unsigned char c1 = u[1];
    // E0 needs A0..BF (no overlong form), ED needs 80..9F (no surrogate).
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    if (c1 < lo || c1 > hi) return 0;
    return cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (avail < 2) return 0;
    unsigned char c1 = u[1];
    // F0 needs 90..BF (no overlong form), F4 needs 80..8F (<= U+10FFFF).
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    if (c1 < lo || c1 > hi) return 0;
    return cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

/// Whether [p, end) is shorter than a well-formed UTF-8 sequence that it
/// begins (where *p >= 0x80): only bytes still to come decide about it.
inline bool Utf8SequenceCut(const char* p, const char* end) {
  size_t avail = static_cast<size_t>(end - p);
  if (avail >= 4) return false;
  // Complete the bytes with continuation bytes; the second byte's range
  // depends on the first, and one of 0x80 and 0xA0 is in every range.
  for (int second : {0x80, 0xA0}) {
    char buf[4] = {p[0], static_cast<char>(second), '\x80', '\x80'};
    for (size_t i = 1; i < avail; ++i) buf[i] = p[i];
    size_t n = Utf8SequenceLength(buf, buf + 4);
    if (n > avail) return true;
  }
  return false;
}

/// Appends the UTF-8 form of code point `cp` (<= U+10FFFF, no surrogate)
/// at `out`, which has room for 4 bytes; returns the bytes written.
inline size_t EncodeUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

/// The length of the well-formed UTF-8 sequence at the start of `s` and its
/// code point in `*cp`; 0 when `s` is empty or does not start with one.
inline size_t DecodeUtf8(std::string_view s, char32_t* cp) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  size_t n = Utf8SequenceLength(s.data(), s.data() + s.size());
  if (n == 0) return 0;
  char32_t v = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < n; ++i) v = (v << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  *cp = v;
  return n;
}

}  // namespace tovrenna

#endif  // TOVRENNA_BASE_UTF8_H_

/*
 * Checks the UTF-8 decoder and encoder and the ASCII helpers against fixed inputs. The decoder is
 * tested directly, and the encoder through it, so a decoder fault can fail both tests. The ASCII
 * cases use neither.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

#include "base/ascii.h"

namespace tovrenna {
namespace {

TEST(DecodeUtf8, TakesWellFormedSequencesOnly) {
  struct Case {
    std::string_view in;
    size_t len;
    char32_t cp;
  };
  // A len of 0 stands for refusal and for empty input; the x after the two-byte sequence must not
  // be counted.
  const Case cases[] = {
      {"A", 1, U'A'},
      {"\xC3\xA9x", 2, 0xE9},
      {"\xE2\x80\xA8", 3, 0x2028},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"", 0, 0},
      {"\x80", 0, 0},              // a lone continuation byte
      {"\xC0\xAF", 0, 0},          // overlong '/'
      {"\xE0\x80\xAF", 0, 0},      // overlong, three bytes
      {"\xED\xA0\x80", 0, 0},      // an encoded surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xE2\x80", 0, 0},          // cut short
      {"\xC3(", 0, 0},
  };
  for (const Case& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(DecodeUtf8(c.in, &cp), c.len) << testing::PrintToString(c.in);
    if (c.len != 0) {
      EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.in);
    }
  }
}

TEST(EncodeUtf8, RoundTripsThroughDecode) {
  // U+07FF is the last value of two bytes, U+0800 the first of three, U+10000 the first of four.
  for (char32_t cp : {U'\0', U'~', char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFD}, char32_t{0x10000},
                      char32_t{0x10FFFF}}) {
    char buf[4];
    size_t n = EncodeUtf8(cp, buf);
    // No code point has this value, so a decode that stores nothing fails even for U+0000.
    char32_t back = 0xFFFFFFFF;
    EXPECT_EQ(DecodeUtf8(std::string_view(buf, n), &back), n);
    EXPECT_EQ(back, cp);
  }
}

TEST(Ascii, IgnoresCaseOfLettersOnly) {
  EXPECT_TRUE(AsciiEqualsLower("Content-Length", "content-length"));
  EXPECT_FALSE(AsciiEqualsLower("Content-Lengt", "content-length"));
  // Bytes beyond ASCII are never folded, whatever the locale says.
  EXPECT_FALSE(AsciiEqualsLower("\xC4\xB0", "i"));
  EXPECT_EQ(AsciiLower("HTTPS://[::1]"), "https://[::1]");
  EXPECT_EQ(TrimBlanks(" \t x y \t"), "x y");
}

}  // namespace
}  // namespace tovrenna

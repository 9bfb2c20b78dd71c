#include "term/cells.h"

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

TEST(CodePointCells, ByBlock) {
  EXPECT_EQ(CodePointCells(U'a'), 1);
  EXPECT_EQ(CodePointCells(U'\u2014'), 1);   // em dash
  EXPECT_EQ(CodePointCells(U'\u0301'), 0);   // combining acute
  EXPECT_EQ(CodePointCells(U'\u200B'), 0);   // zero-width space
  EXPECT_EQ(CodePointCells(U'\u4E2D'), 2);   // CJK
  EXPECT_EQ(CodePointCells(U'\uFF21'), 2);   // full-width A
  EXPECT_EQ(CodePointCells(U'\U0001F600'), 2);
  EXPECT_EQ(CodePointCells(U'\uFF61'), 1);   // half-width katakana stop
}

TEST(FitCells, CutsWholeCharactersWithAnEllipsis) {
  struct Case {
    const char* text;
    size_t max;
    const char* want;
    size_t cells;
  } cases[] = {
      {"abcdef", 6, "abcdef", 6},
      {"abcdef", 5, "abcd\u2026", 5},
      {"abcdef", 1, "\u2026", 1},
      {"abcdef", 0, "", 0},
      {"", 3, "", 0},
      {"a\u2014b\u2014c", 4, "a\u2014b\u2026", 4},   // the dash is one cell of three bytes
      {"\u4E2D\u6587x", 4, "\u4E2D\u2026", 3},         // a wide character never half fits
      {"e\u0301e\u0301e\u0301", 2, "e\u0301\u2026", 2}, // a mark stays with its letter
      {"a\x1b[2Jb", 10, "a?[2Jb", 6},                  // no escape sequence gets through
      {"a\nb\rc\x7f", 10, "a?b?c?", 6},
      {"x\xC2\x85y", 10, "x?y", 3},                    // a C1 control
      {"x\xFF\xC3y", 10, "x??y", 4},                   // bytes that are not UTF-8
  };
  for (const Case& c : cases) {
    const RowText r = FitCells(c.text, c.max);
    EXPECT_EQ(r.text, c.want) << c.text << " " << c.max;
    EXPECT_EQ(r.cells, c.cells) << c.text << " " << c.max;
  }
}

}  // namespace
}  // namespace tovrenna

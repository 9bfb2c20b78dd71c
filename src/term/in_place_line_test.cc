#include "term/in_place_line.h"

#include <string>

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

std::string Line(std::string text, size_t spaces) { return "\r" + text + std::string(spaces, ' ') + "\r"; }

const std::string kMining = "[mining]  height=250,000  hashrate=1.23 MH/s  peers=2";  // 53 cells

TEST(InPlaceLine, CutsToTheWidthLessOneColumn) {
  struct Case {
    int columns;
    std::string want;
  } cases[] = {
      {0, Line(kMining, 25)},    // width unknown: unchanged
      {200, Line(kMining, 25)},  // room enough: unchanged
      {79, Line(kMining, 25)},
      {78, Line(kMining, 24)},   // the spaces go first
      {60, Line(kMining, 6)},
      {54, Line(kMining, 0)},
      {53, Line(kMining.substr(0, 51) + "\u2026", 0)},
      {40, Line(kMining.substr(0, 38) + "\u2026", 0)},
      {24, Line(kMining.substr(0, 22) + "\u2026", 0)},
      {2, Line("\u2026", 0)},
      {1, Line("", 0)},
  };
  for (const Case& c : cases) {
    InPlaceLine line;
    EXPECT_EQ(line.Fit(Line(kMining, 25), c.columns), c.want) << c.columns;
  }
}

TEST(InPlaceLine, CoversWhatTheLastLineDrew) {
  InPlaceLine line;
  EXPECT_EQ(line.Fit(Line(std::string(70, 'x'), 0), 80), Line(std::string(70, 'x'), 0));
  // Shorter: padded over the 70 cells of text drawn before.
  EXPECT_EQ(line.Fit(Line("abc", 2), 80), Line("abc", 67));
  EXPECT_EQ(line.drawn_cells(), 70u);
  // A short line after a short one keeps its own spaces.
  EXPECT_EQ(line.Fit(Line("abc", 2), 80), Line("abc", 2));
  // Narrower: the padding stops at the new limit.
  EXPECT_EQ(line.Fit(Line(std::string(70, 'x'), 0), 80), Line(std::string(70, 'x'), 0));
  EXPECT_EQ(line.Fit(Line("abc", 2), 41), Line("abc", 37));
}

}  // namespace
}  // namespace tovrenna

/*
 * Checks the three formatters against exact strings, mostly through tables that pair an input with
 * its expected text. Rows use EXPECT and print their input, so one bad row is identified and the
 * rest still run. The locale test changes process-wide state and puts "C" back before it ends.
 */
#include "cli/status/human.h"

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Shared by the integer and hash rate tables; comparing `want` with the returned std::string
// compares contents, not pointers.
struct IntCase {
  int64_t in;
  const char* want;
};

// Both sides of a group boundary matter: 999 takes the short path, while 100000 must get its comma
// after three digits and none in front.
TEST(HumanInt, GroupsThousands) {
  const IntCase cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {-999, "-999"},
      {1000, "1,000"},
      {-1000, "-1,000"},
      {12345, "12,345"},
      {100000, "100,000"},
      {999999, "999,999"},
      {1234567, "1,234,567"},
      {-1234567, "-1,234,567"},
      {kMax, "9,223,372,036,854,775,807"},
      {kMin, "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(humanInt(c.in), c.want) << c.in;
  }
}

TEST(HumanHashrate, PicksUnitOnTheIntegerAndRoundsTheExactDouble) {
  const IntCase cases[] = {
      {0, "0 H/s"},
      {-1, "-1 H/s"},
      {-5000, "-5000 H/s"},
      {999, "999 H/s"},
      {1000, "1.00 kH/s"},
      {1005, "1.00 kH/s"},  // 1.005 as a double lies just below 1.005
      {1125, "1.12 kH/s"},  // exact tie goes to the even digit
      {1135, "1.14 kH/s"},  // just above 1.135
      {1375, "1.38 kH/s"},  // exact tie goes to the even digit
      {2500, "2.50 kH/s"},
      {999994, "999.99 kH/s"},
      {999995, "1000.00 kH/s"},
      {999999, "1000.00 kH/s"},
      {1000000, "1.00 MH/s"},
      {1234567, "1.23 MH/s"},
      {999999999, "1000.00 MH/s"},
      {1000000000, "1.00 GH/s"},
      {999999999999, "1000.00 GH/s"},
      {1000000000000, "1.00 TH/s"},
      {123456789012345, "123.46 TH/s"},
      {kMax, "9223372.04 TH/s"},
      {kMin, "-9223372036854775808 H/s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(humanHashrate(c.in), c.want) << c.in;
  }
}

// A locale with "," as its decimal mark must not leak into the line. The
// test is skipped where no such locale is installed.
TEST(HumanHashrate, IgnoresTheLocale) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  const char* set = nullptr;
  for (const char* n : names) {
    // A refused name returns null and leaves the locale unchanged, so the loop stops at the first
    // one installed.
    if ((set = std::setlocale(LC_ALL, n)) != nullptr) break;
  }
  if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(humanHashrate(1234567), "1.23 MH/s");
  EXPECT_EQ(humanInt(1234567), "1,234,567");
  // Reached even when a check above fails, since EXPECT does not leave the test.
  std::setlocale(LC_ALL, "C");
}

// At width 20 the fill is pct * 20 / 100, truncated: 33 gives 660 / 100 = 6, and 99 still leaves
// one dot.
TEST(ProgressBar, OneCellPerFullFivePercent) {
  struct Case {
    int64_t pct;
    int fill;
  };
  const Case cases[] = {
      {kMin, 0}, {-10, 0}, {0, 0},   {4, 0},    {5, 1},     {9, 1},   {33, 6},
      {49, 9},   {50, 10}, {95, 19}, {99, 19},  {100, 20},  {101, 20}, {kMax, 20},
  };
  for (const auto& c : cases) {
    std::string want = "[" + std::string(c.fill, '#') + std::string(20 - c.fill, '.') + "]";
    EXPECT_EQ(progressBar(c.pct, 20), want) << c.pct;
  }
}

TEST(ProgressBar, OtherWidths) {
  EXPECT_EQ(progressBar(50, 0), "[]");
  EXPECT_EQ(progressBar(50, -3), "[]");
  EXPECT_EQ(progressBar(50, 3), "[#..]");  // 1.5 cells truncate to 1
  EXPECT_EQ(progressBar(100, 7), "[#######]");
  // Exercises both partial products: 99 * 2 + 99 * 50 / 100 = 198 + 49 = 247.
  EXPECT_EQ(progressBar(99, 250), "[" + std::string(247, '#') + std::string(3, '.') + "]");
}

}  // namespace
}  // namespace tovrenna

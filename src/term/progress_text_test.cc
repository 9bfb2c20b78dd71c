/*
 * Pins the exact text of both formatters: rounding and unit changes at their boundaries, lines
 * with and without a total, and the order in which a narrow width drops parts.
 */
#include "term/progress_text.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

// 1075 gives (10750 + 512) / 1024 = 10 tenths, 1076 gives 11.
TEST(BinaryBytes, Table) {
  struct Case {
    uint64_t n;
    const char* want;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1075, "1.0 KiB"},              // 1.0498: rounded down
      {1076, "1.1 KiB"},              // 1.0508: up
      {1048524, "1023.9 KiB"},
      {1048525, "1.0 MiB"},           // would round to 1024.0 KiB
      {64ull << 20, "64.0 MiB"},
      {(3ull << 30) / 2, "1.5 GiB"},
      {UINT64_MAX, "16.0 EiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(BinaryBytes(c.n), c.want) << c.n;
}

TEST(ProgressText, WithAndWithoutATotal) {
  // 12 / 64 is 18.75%, cut to 18.
  EXPECT_EQ(ProgressText(12u << 20, 64u << 20, 2u << 20),
            "receiving reply: 12.0 MiB of 64.0 MiB (18%) at 2.0 MiB/s");
  EXPECT_EQ(ProgressText(0, 0, 0), "receiving reply: 0 B at 0 B/s");
  EXPECT_EQ(ProgressText(500, 0, 250), "receiving reply: 500 B at 250 B/s");
  // More than announced never shows above 100%.
  EXPECT_EQ(ProgressText(2048, 1024, 1024), "receiving reply: 2.0 KiB of 1.0 KiB (100%) at 1.0 KiB/s");
  // received * 100 would overflow 64 bits here.
  EXPECT_EQ(ProgressText(UINT64_MAX, UINT64_MAX, 0), "receiving reply: 16.0 EiB of 16.0 EiB (100%) at 0 B/s");
}

TEST(ProgressText, ANarrowRowLosesTheWordsThenTheTotal) {
  const uint64_t got = 12u << 20, total = 64u << 20, rate = 2u << 20;
  const std::string full = "receiving reply: 12.0 MiB of 64.0 MiB (18%) at 2.0 MiB/s";
  EXPECT_EQ(ProgressText(got, total, rate, full.size()), full);
  EXPECT_EQ(ProgressText(got, total, rate, full.size() - 1), "12.0 MiB of 64.0 MiB (18%) at 2.0 MiB/s");
  // The form without the words takes 39 cells, one too many.
  EXPECT_EQ(ProgressText(got, total, rate, 38), "12.0 MiB (18%) at 2.0 MiB/s");
  // Nothing fits, so the shortest form comes back uncut.
  EXPECT_EQ(ProgressText(got, total, rate, 5), "12.0 MiB (18%) at 2.0 MiB/s");
  // 21 cells against 20, with no total left to drop.
  EXPECT_EQ(ProgressText(got, 0, rate, 20), "12.0 MiB at 2.0 MiB/s");
}

}  // namespace
}  // namespace tovrenna

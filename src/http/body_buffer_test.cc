/*
 * Exercises the receive buffer through its public calls: Expect, then Append piece by piece, then
 * view or Release. The sizes reach past the announced length, the cap on reservations and the
 * exact edge of the maximum.
 */
#include "http/body_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "http/client.h"

namespace tovrenna {
namespace {

// The bytes repeat only every 2048 positions (131 is odd and the low 11 bits decide), so a smaller
// shift shows up as a difference.
std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) >> 3);
  return s;
}

TEST(BodyBuffer, KeepsTheBytesWhenGrowingPastTheAnnouncedLength) {
  // Large enough for the huge-page advice and the prefaulter, which must be
  // stopped before the bytes move.
  const size_t announced = size_t{16} << 20;
  BodyBuffer b(size_t{1} << 30);
  b.Expect(announced);
  std::string want;
  const std::string piece = Pattern(256 << 10, 7);
  // 64 pieces fill the announced 16 MiB and 12 more go on to 19 MiB.
  while (want.size() < announced + (3 << 20)) {
    ASSERT_TRUE(b.Append(piece));
    want += piece;
  }
  EXPECT_EQ(b.size(), want.size());
  EXPECT_TRUE(b.view() == want);
  std::vector<char> bytes = b.Release();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), want);
  EXPECT_EQ(b.size(), 0u);
}

TEST(BodyBuffer, WithoutAnnouncedLengthAndWithALyingOne) {
  BodyBuffer unknown(1 << 20);
  unknown.Expect(0);
  ASSERT_TRUE(unknown.Append("{\"result\":"));
  ASSERT_TRUE(unknown.Append("1}"));
  EXPECT_EQ(unknown.view(), "{\"result\":1}");
  // An absurd Content-Length reserves no more than the cap allows.
  BodyBuffer lying(1 << 20);
  lying.Expect(SIZE_MAX);
  ASSERT_TRUE(lying.Append("null"));
  EXPECT_EQ(lying.view(), "null");
}

TEST(BodyBuffer, RefusesWhatWouldPassItsMaximum) {
  BodyBuffer b(10);
  ASSERT_TRUE(b.Append("12345678"));
  EXPECT_FALSE(b.Append("abc"));  // nothing of it is taken
  EXPECT_EQ(b.view(), "12345678");
  EXPECT_TRUE(b.Append("90"));
  EXPECT_FALSE(b.Append("x"));
  // The buffer is full, yet zero bytes still fit: 0 is not greater than 10 - 10.
  EXPECT_TRUE(b.Append(""));
  EXPECT_EQ(b.view(), "1234567890");
}

TEST(BodyBuffer, DefaultMaximumIsTheSharedLimit) {
  SharedHttpLimits().max_body_bytes = 4;
  BodyBuffer b;
  // The constructor copied the limit, so b keeps 4 while later tests see the defaults again.
  SharedHttpLimits() = HttpLimits{};
  EXPECT_EQ(b.max_bytes(), 4u);
  EXPECT_FALSE(b.Append("12345"));
}

}  // namespace
}  // namespace tovrenna

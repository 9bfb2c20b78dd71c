/*
 * Checks that BasicAuthMatches accepts one exact header per pair of credentials: near misses in
 * padding, blanks, letter case and stray bits must all fail, and whatever BasicAuthHeader builds
 * must match.
 */
#include "devnode/auth.h"

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

TEST(BasicAuthMatches, OnlyTheCanonicalHeaderOfTheseCredentials) {
  struct Case {
    const char* header;
    bool want;
  } cases[] = {
      {"Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", true},  // RFC 7617's example
      {"Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ", false},    // padding left out
      {"Basic QWxhZGRpbjpvcGVuIHNlc2FtZR==", false},  // stray low bits: the same bytes, spelt otherwise
      {"Basic  QWxhZGRpbjpvcGVuIHNlc2FtZQ==", false},
      {"Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ== ", false},
      {"Basic QWxhZGRp bjpvcGVuIHNlc2FtZQ==", false},
      {"basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", false},
      {"Basic QWxhZGRpbjpvcGVuIHNlc2FtZA==", false},  // "open sesamd"
      {"Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==QQ==", false},
      {"Basic ", false},
      {"Basic ====", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(BasicAuthMatches(c.header, "Aladdin", "open sesame"), c.want) << c.header;
}

TEST(BasicAuthMatches, EveryPaddingLengthAndAnyBytes) {
  // With "a:" in front these are 2, 3, 4, 5 and 4 bytes, so the encoded text ends in one, no, two,
  // one and two "=" signs.
  for (const char* pass : {"", "b", "bc", "bcd", "\xff\xfe"}) {
    EXPECT_TRUE(BasicAuthMatches(BasicAuthHeader("a", pass), "a", pass)) << pass;
    EXPECT_FALSE(BasicAuthMatches(BasicAuthHeader("a", pass), "a", std::string(pass) + "x")) << pass;
  }
  // Swapped credentials use the same characters, so order around the colon must count.
  EXPECT_FALSE(BasicAuthMatches(BasicAuthHeader("a", "b"), "b", "a"));
}

}  // namespace
}  // namespace tovrenna

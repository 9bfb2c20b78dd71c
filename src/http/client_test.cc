#include "http/client.h"

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

// RFC 4648 section 10 vectors, split so that "user:pass" forms them.
TEST(BasicAuthorization, Base64WithPadding) {
  struct Case {
    const char* user;
    const char* pass;
    const char* want;
  } cases[] = {
      {"", "", "Basic Og=="},                 // ":"
      {"f", "", "Basic Zjo="},                // "f:"
      {"fo", "", "Basic Zm86"},               // "fo:"
      {"foo", "bar", "Basic Zm9vOmJhcg=="},
      {"user", "pass", "Basic dXNlcjpwYXNz"},
      {"a:b", "c", "Basic YTpiOmM="},
      {"\xc3\xa9", "\xff", "Basic w6k6/w=="},  // bytes as they are, high bits included
  };
  for (const Case& c : cases) EXPECT_EQ(BasicAuthorization(c.user, c.pass), c.want) << c.user;
}

}  // namespace
}  // namespace tovrenna

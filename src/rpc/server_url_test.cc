#include "rpc/server_url.h"

#include <gtest/gtest.h>

#include "rpc/client.h"

namespace tovrenna {
namespace {

class ServerURLTest : public ::testing::Test {
 protected:
  void TearDown() override { currentAuth = rpcAuth{}; }
};

TEST_F(ServerURLTest, ShownMaskedAndCredentialsSettledOnce) {
  currentAuth = rpcAuth{"", ""};
  Result<ServerURL> s = ParseServerURL("http://op:s%3Acret@127.0.0.1:9332/w");
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(s.value().shown, "http://op:***@127.0.0.1:9332/w");
  EXPECT_EQ(s.value().authorization, "Basic b3A6czpjcmV0");  // op:s:cret
  EXPECT_EQ(s.value().url.host, "127.0.0.1");
  // The record keeps what it was built with.
  currentAuth = rpcAuth{"user", "pass"};
  EXPECT_EQ(s.value().authorization, "Basic b3A6czpjcmV0");
  Result<ServerURL> again = ParseServerURL("http://op:s%3Acret@127.0.0.1:9332/w");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().authorization, "Basic dXNlcjpwYXNz");
  currentAuth = rpcAuth{"user", ""};
  Result<ServerURL> half = ParseServerURL("http://127.0.0.1:9332");
  ASSERT_TRUE(half.ok());
  EXPECT_EQ(half.value().authorization, "");
}

TEST_F(ServerURLTest, FailsAsTheCallWouldBeforeSending) {
  struct Case {
    const char* url;
    const char* error;
  } cases[] = {
      {"127.0.0.1:9332",
       "new request: parse URL: missing scheme: a relative URL may not have a colon in its first path segment"},
      {"ftp://u:pw@h/", "HTTP POST to ftp://u:***@h/: unsupported protocol scheme \"ftp\""},
      {"http:9332", "HTTP POST to http:9332: no host in URL"},
  };
  for (const Case& c : cases) {
    Result<ServerURL> s = ParseServerURL(c.url);
    ASSERT_FALSE(s.ok()) << c.url;
    EXPECT_EQ(s.error().text(), c.error);
  }
}

}  // namespace
}  // namespace tovrenna

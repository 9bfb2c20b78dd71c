/*
 * Checks the option parser and the two HTTP Basic helpers of devnode/auth.h. The parser tests go
 * through one wrapper that stands in for the environment, so they do not depend on the variables
 * set where they run. Error messages are compared as whole texts, so rewording one in the parser
 * means changing it here.
 */
#include "devnode/options.h"

#include <gtest/gtest.h>

#include "devnode/auth.h"

namespace tovrenna {
namespace {

// Empty `user` and `pass` mean what an unset environment means to the parser.
Result<DevnodeOptions> Parse(std::vector<std::string_view> args, std::string_view user = "",
                             std::string_view pass = "") {
  return ParseDevnodeOptions(args, user, pass);
}

TEST(DevnodeOptions, ReadsEveryOptionInBothForms) {
  // Mixes "--name value" with "--name=value" and uses edge values: port 0, a password starting
  // with a dash, the highest peer height and the largest 64-bit seed.
  Result<DevnodeOptions> r = Parse({"--listen", "::1", "--port=0", "--rpc-user", "u", "--rpc-pass=-p",
                                    "--block-interval", "0.25", "--sync-rate=50", "--start-height", "7",
                                    "--peer-height", "1000000", "--seed", "18446744073709551615", "--no-mine"});
  ASSERT_TRUE(r.ok()) << r.error().text();
  const DevnodeOptions& o = r.value();
  EXPECT_EQ(o.listen, "::1");
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.rpc_user, "u");
  EXPECT_EQ(o.rpc_pass, "-p");
  // 0.25 is exact in binary, so comparing for equality is sound.
  EXPECT_EQ(o.block_interval, 0.25);
  EXPECT_EQ(o.sync_rate, 50);
  EXPECT_EQ(o.start_height, 7u);
  EXPECT_EQ(o.peer_height, 1000000u);
  EXPECT_EQ(o.seed, UINT64_MAX);
  EXPECT_FALSE(o.mine);
}

TEST(DevnodeOptions, CredentialsComeFromTheEnvironmentUnlessGiven) {
  Result<DevnodeOptions> env = Parse({}, "alice", "secret");
  ASSERT_TRUE(env.ok());
  EXPECT_EQ(env.value().rpc_user, "alice");
  // One half comes from the option and the other from the environment; the pair check must accept
  // the mix.
  Result<DevnodeOptions> given = Parse({"--rpc-user", "bob"}, "alice", "secret");
  ASSERT_TRUE(given.ok());
  EXPECT_EQ(given.value().rpc_user, "bob");
  EXPECT_EQ(given.value().rpc_pass, "secret");
}

TEST(DevnodeOptions, HelpStopsParsing) {
  // "--bogus" would be an error by itself; it passes because parsing ends at "--help".
  Result<DevnodeOptions> r = Parse({"--help", "--bogus"});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().help);
}

// Each case stops at a different check, from the shape of the argument to the pairing of the
// credentials, which is reached once the loop has ended.
TEST(DevnodeOptions, RejectsBadOptionsWithAClearMessage) {
  struct Case {
    std::vector<std::string_view> args;
    const char* message;
  } cases[] = {
      {{"--verbose"}, "unknown option: --verbose"},
      {{"serve"}, "unexpected argument: serve"},
      {{"--port"}, "option --port needs a value"},
      {{"--port", "65536"}, "invalid value for --port: \"65536\" (expected 0 to 65535)"},
      {{"--port=-1"}, "invalid value for --port: \"-1\" (expected 0 to 65535)"},
      {{"--port", "80x"}, "invalid value for --port: \"80x\" (expected 0 to 65535)"},
      {{"--block-interval", "0"}, "invalid value for --block-interval: \"0\" (expected seconds above 0, at most 86400)"},
      {{"--block-interval", "nan"}, "invalid value for --block-interval: \"nan\" (expected seconds above 0, at most 86400)"},
      {{"--block-interval", "1e3"}, "invalid value for --block-interval: \"1e3\" (expected seconds above 0, at most 86400)"},
      {{"--sync-rate", "-5"}, "invalid value for --sync-rate: \"-5\" (expected blocks per second above 0, at most 1000000)"},
      {{"--start-height", "1000001"}, "invalid value for --start-height: \"1000001\" (expected 0 to 1000000)"},
      {{"--listen="}, "invalid value for --listen: \"\" (expected an address)"},
      {{"--no-mine=yes"}, "option --no-mine takes no value"},
      {{"--rpc-user", "u"}, "--rpc-user and --rpc-pass must be given together"},
  };
  for (const Case& c : cases) {
    Result<DevnodeOptions> r = Parse(c.args);
    // The assertion ends the test at the first input wrongly accepted, since there would be no
    // error text to compare.
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().text(), c.message);
  }
}

TEST(BasicAuth, HeaderIsBase64OfUserColonPass) {
  // RFC 7617's example, and the three padding lengths.
  EXPECT_EQ(BasicAuthHeader("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // "a:b" is 3 bytes and needs no padding, "ab:c" is 4 and ends in "==", "ab:cd" is 5 and ends in
  // "=".
  EXPECT_EQ(BasicAuthHeader("a", "b"), "Basic YTpi");
  EXPECT_EQ(BasicAuthHeader("ab", "c"), "Basic YWI6Yw==");
  EXPECT_EQ(BasicAuthHeader("ab", "cd"), "Basic YWI6Y2Q=");
}

// The unequal pairs differ in the last character, in one extra trailing space, and in one side
// being empty.
TEST(BasicAuth, SecretEqualsComparesWholeTexts) {
  EXPECT_TRUE(SecretEquals("Basic YTpi", "Basic YTpi"));
  EXPECT_FALSE(SecretEquals("Basic YTpi", "Basic YTpj"));
  EXPECT_FALSE(SecretEquals("Basic YTpi", "Basic YTpi "));
  EXPECT_FALSE(SecretEquals("", "Basic YTpi"));
}

}  // namespace
}  // namespace tovrenna

#include "cli/hidden_args.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli/flags.h"

namespace tovrenna {
namespace {

// Parses `args` as the front end does and hides the secrets in a writable
// copy of the argument vector; returns the arguments as they then read.
std::vector<std::string> Hidden(const std::vector<std::string>& args, FlagOutcome* parsed) {
  std::vector<std::vector<char>> storage;
  storage.emplace_back(std::vector<char>{'p', '\0'});
  for (const std::string& a : args) storage.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  std::vector<std::string_view> views(argv.begin() + 1, argv.end());
  *parsed = parseFlags(views, FlagDefaults{});
  // The values were copied out: hiding changes nothing the program uses.
  const Flags before = parsed->flags;
  HideArgs(static_cast<int>(argv.size()), argv.data(), parsed->secrets);
  EXPECT_EQ(parsed->flags.rpc_pass, before.rpc_pass);
  EXPECT_EQ(parsed->flags.rpc, before.rpc);
  return std::vector<std::string>(argv.begin() + 1, argv.end());
}

TEST(HideArgs, EveryFormOfThePasswordOptionsAndTheURL) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want;
    std::string pass;  // what the program uses
    std::string rpc;
  } cases[] = {
      {{"--rpc-pass", "S3cret", "status"}, {"--rpc-pass", "******", "status"}, "S3cret", "http://127.0.0.1:9332"},
      {{"-rpc-pass", "S3cret", "status"}, {"-rpc-pass", "******", "status"}, "S3cret", "http://127.0.0.1:9332"},
      {{"--rpc-pass=S3cret", "status"}, {"--rpc-pass=******", "status"}, "S3cret", "http://127.0.0.1:9332"},
      {{"-rpc-pass=S3cret", "status"}, {"-rpc-pass=******", "status"}, "S3cret", "http://127.0.0.1:9332"},
      // A value that looks like an option, and one that holds "=".
      {{"--rpc-pass", "-x=y", "status"}, {"--rpc-pass", "****", "status"}, "-x=y", "http://127.0.0.1:9332"},
      {{"-rpc-pass=a=b", "getinfo"}, {"-rpc-pass=***", "getinfo"}, "a=b", "http://127.0.0.1:9332"},
      // Every occurrence, not only the last that wins.
      {{"--rpc-pass=one", "--rpc-pass", "two", "getinfo"}, {"--rpc-pass=***", "--rpc-pass", "***", "getinfo"},
       "two", "http://127.0.0.1:9332"},
      {{"--rpc", "http://alice:S3cr@3t@h:1/p", "status"}, {"--rpc", "http://alice:*******@h:1/p", "status"}, "",
       "http://alice:S3cr@3t@h:1/p"},
      {{"-rpc=https://u:pw@h", "getinfo"}, {"-rpc=https://u:**@h", "getinfo"}, "", "https://u:pw@h"},
      {{"--rpc=u:pw@127.0.0.1:9332", "getinfo"}, {"--rpc=u:**@127.0.0.1:9332", "getinfo"}, "",
       "u:pw@127.0.0.1:9332"},
      // Nothing to hide: a user name alone, an empty password, arguments of
      // the command that only look like options.
      {{"--rpc", "http://alice@h/", "--rpc-pass=", "getinfo", "--rpc-pass", "x"},
       {"--rpc", "http://alice@h/", "--rpc-pass=", "getinfo", "--rpc-pass", "x"}, "", "http://alice@h/"},
      {{"--", "--rpc-pass=x"}, {"--", "--rpc-pass=x"}, "", "http://127.0.0.1:9332"},
  };
  for (const Case& c : cases) {
    FlagOutcome parsed;
    EXPECT_EQ(Hidden(c.args, &parsed), c.want) << c.args[0];
    EXPECT_EQ(parsed.flags.rpc_pass, c.pass) << c.args[0];
    EXPECT_EQ(parsed.flags.rpc, c.rpc) << c.args[0];
  }
}

TEST(HideArgs, SpansOutsideTheArgumentsAreSkipped) {
  char a[] = "prog", b[] = "abc";
  char* argv[] = {a, b, nullptr};
  const ArgSpan spans[] = {{0, 1, 5}, {0, 4, 1}, {1, 0, 1}, {0, 3, 0}, {0, 1, 2}};
  HideArgs(2, argv, spans);
  EXPECT_STREQ(b, "a**");
}

}  // namespace
}  // namespace tovrenna

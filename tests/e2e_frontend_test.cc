// The front end through the built binary: exit statuses, exact standard
// error, empty standard output, and no request when the command line is
// rejected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/app.h"
#include "cli_runner.h"
#include "fake_node.h"

namespace tovrenna {
namespace {

// Runs the client on command lines that it must reject or answer with help, and compares the exit
// status and standard error exactly. Each test lists its rows as Case values and hands them to
// RunTable, which runs them all against one fake node and then checks that the node was never
// contacted. The usage text is taken from the application itself, so rewording it does not break
// the tables, while the error messages are spelled out here.
const std::string kUsage(usageText());

// "$URL" in an argument list stands for the fake node's URL, so that a
// request the front end should not have made would be seen.
std::vector<std::string> WithURL(std::vector<std::string> args, const std::string& url) {
  for (auto& a : args) {
    // Only an argument that is exactly the placeholder is replaced. args is a copy, so the table
    // row keeps its original words.
    if (a == "$URL") a = url;
  }
  return args;
}

// There is no field for standard output because RunTable requires it to be empty for every row.
struct Case {
  std::vector<std::string> args;
  int exit_code;
  std::string err;
};

void RunTable(const std::vector<Case>& cases) {
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CliResult r = RunCli(WithURL(c.args, node.url()));
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Counted once after all rows, so a stray request is reported for the table and not for a
  // particular row.
  EXPECT_EQ(node.RequestCount(), 0u);
}

// Help exits with 0 and a missing command with 1, though both print the same text to standard
// error. Options are read from left to right, so "-h" wins over a later "--bogus".
TEST(FrontEnd, UsageAndHelp) {
  RunTable({
      {{}, 1, kUsage},
      {{"--rpc", "$URL"}, 1, kUsage},
      {{"--rpc", "$URL", "--"}, 1, kUsage},
      {{"--"}, 1, kUsage},
      // --rpc takes "getinfo" as its value; no command word is left.
      {{"--rpc", "getinfo"}, 1, kUsage},
      {{"help"}, 0, kUsage},
      {{"--rpc", "$URL", "help", "getinfo"}, 0, kUsage},
      {{"-h"}, 0, kUsage},
      {{"--h"}, 0, kUsage},
      {{"-help"}, 0, kUsage},
      {{"--help"}, 0, kUsage},
      {{"--help=yes"}, 0, kUsage},
      {{"-h", "--bogus", "getinfo"}, 0, kUsage},
      {{"--rpc", "$URL", "--help", "getinfo"}, 0, kUsage},
      {{"--", "-h"}, 0, kUsage},
      {{"--", "--help"}, 0, kUsage},
  });
}

// Undefined and incomplete options are reported with one dash however many were typed, while bad
// syntax is echoed as given.
TEST(FrontEnd, OptionErrorsExitWithTwo) {
  RunTable({
      {{"--rpc"}, 2, "flag needs an argument: -rpc\n" + kUsage},
      {{"--rpc", "$URL", "-rpc-pass"}, 2, "flag needs an argument: -rpc-pass\n" + kUsage},
      {{"--verbose", "getinfo"}, 2, "flag provided but not defined: -verbose\n" + kUsage},
      {{"-verbose=1", "getinfo"}, 2, "flag provided but not defined: -verbose\n" + kUsage},
      {{"--RPC", "$URL", "getinfo"}, 2, "flag provided but not defined: -RPC\n" + kUsage},
      {{"---rpc", "$URL", "getinfo"}, 2, "bad flag syntax: ---rpc\n" + kUsage},
      {{"--=x", "getinfo"}, 2, "bad flag syntax: --=x\n" + kUsage},
      {{"--bogus", "--help"}, 2, "flag provided but not defined: -bogus\n" + kUsage},
  });
}

// An empty argument still counts as a command word, unlike an absent one. After "--" even "--rpc"
// is taken as a command.
TEST(FrontEnd, UnknownCommandWords) {
  RunTable({
      {{"--rpc", "$URL", "-"}, 1, "unknown command: -\n\n" + kUsage},
      {{"--rpc", "$URL", ""}, 1, "unknown command: \n\n" + kUsage},
      {{"--rpc", "$URL", "GETINFO"}, 1, "unknown command: GETINFO\n\n" + kUsage},
      {{"--rpc", "$URL", "getinfo2"}, 1, "unknown command: getinfo2\n\n" + kUsage},
      {{"--rpc", "$URL", "get"}, 1, "unknown command: get\n\n" + kUsage},
      {{"--rpc", "$URL", "--", "--rpc", "x"}, 1, "unknown command: --rpc\n\n" + kUsage},
      {{"--rpc", "$URL", "--", "--"}, 1, "unknown command: --\n\n" + kUsage},
  });
}

// Here only the command's own usage line is printed, not the full text.
TEST(FrontEnd, MissingRequiredArgument) {
  RunTable({
      {{"--rpc", "$URL", "getblockhash"}, 1, "usage: tovrenna-cli getblockhash <height>\n"},
      {{"--rpc", "$URL", "getblock"}, 1, "usage: tovrenna-cli getblock <hash>\n"},
      {{"--rpc", "$URL", "getrawtransaction"}, 1,
       "usage: tovrenna-cli getrawtransaction <txid> [verbose]\n"},
      {{"--rpc", "$URL", "sendrawtx"}, 1, "usage: tovrenna-cli sendrawtx <hex>\n"},
      {{"--rpc", "$URL", "getaddresstransactions"}, 1,
       "usage: tovrenna-cli getaddresstransactions <address> [limit]\n"},
      {{"--rpc", "$URL", "getaddressbalance"}, 1, "usage: tovrenna-cli getaddressbalance <address>\n"},
      {{"--rpc", "$URL", "getaddressutxos"}, 1, "usage: tovrenna-cli getaddressutxos <address>\n"},
      {{"--rpc", "$URL", "validateaddress"}, 1, "usage: tovrenna-cli validateaddress <address>\n"},
  });
}

TEST(FrontEnd, HeightThatDoesNotConvert) {
  // `arg` is what is passed and `shown` is its quoted form in the message: quotes, backslashes,
  // control characters and stray bytes are escaped, while valid UTF-8 stays as it is.
  auto bad = [](std::string arg, std::string shown, std::string reason) {
    return Case{{"--rpc", "$URL", "getblockhash", arg}, 1,
                "invalid height: parseUint64: parsing \"" + shown + "\": " + reason + "\n"};
  };
  // The first problem met from the left decides the reason. 18446744073709551616 is 2^64, one too
  // many for 64 bits; "184467440737095516150x" overflows before its "x" is reached, while
  // "1x184467440737095516150" fails at the "x".
  RunTable({
      bad("-1", "-1", "invalid syntax"),
      bad("+1", "+1", "invalid syntax"),
      bad("1e3", "1e3", "invalid syntax"),
      bad("1_000", "1_000", "invalid syntax"),
      bad(" 1", " 1", "invalid syntax"),
      bad("", "", "invalid syntax"),
      bad("0x10", "0x10", "invalid syntax"),
      bad("18446744073709551616", "18446744073709551616", "value out of range"),
      bad("184467440737095516150x", "184467440737095516150x", "value out of range"),
      bad("1x184467440737095516150", "1x184467440737095516150", "invalid syntax"),
      bad("a\"b\\c\n\t\x01\xff\xc3\xa9", "a\\\"b\\\\c\\n\\t\\x01\\xff\xc3\xa9", "invalid syntax"),
  });
}

}  // namespace
}  // namespace tovrenna

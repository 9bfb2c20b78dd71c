/*
 * Runs tables of command lines, environment values and number texts through the option parser, the
 * quoting function and the two integer parsers, and compares each outcome with a literal
 * expectation. The tables hold views of string literals, so the argument views that come back in
 * an outcome point at storage that lasts for the whole run. A failed EXPECT lets a table go on to
 * its next case, while a failed ASSERT ends that test, which is why ASSERT guards the reads that
 * need a successful parse. Only the environment test changes process state, and it ends with both
 * variables unset.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tovrenna {
namespace {

using Kind = FlagOutcome::Kind;

// Leaving out `defaults` gives an empty user and password, which suits the tests that look only at
// the kind or the message.
FlagOutcome Parse(const std::vector<std::string_view>& args, FlagDefaults defaults = {}) {
  return parseFlags(args, defaults);
}

// Copies views into owned strings, so that the remaining arguments compare directly with the
// expected vector and print readably in a trace.
std::vector<std::string> Strings(const std::vector<std::string_view>& v) {
  return std::vector<std::string>(v.begin(), v.end());
}

// One command line that must parse, with the three option values and the arguments left over.
// Initialization is positional: argv, rpc, user, pass, rest.
struct OkCase {
  std::vector<std::string_view> argv;
  std::string rpc, user, pass;
  std::vector<std::string> rest;
};

// Each case checks all three options, not just the one it sets, so a value stored in the wrong
// field shows up. With {"--rpc", "--", "x"} the "--" is consumed as the URL and does not end the
// options, which leaves only "x" over.
TEST(ParseFlags, ValuesAndRemainingArguments) {
  const std::string d(kDefaultRPCURL);
  // Both defaults are non-empty and differ from each other, so a case can tell an untouched
  // default from an option set to "" and from swapped fields.
  const FlagDefaults env{"envuser", "envpass"};
  const OkCase cases[] = {
      {{}, d, "envuser", "envpass", {}},
      {{"getinfo"}, d, "envuser", "envpass", {"getinfo"}},
      {{"--rpc", "http://h:1", "getinfo"}, "http://h:1", "envuser", "envpass", {"getinfo"}},
      {{"-rpc", "http://h:1", "getinfo"}, "http://h:1", "envuser", "envpass", {"getinfo"}},
      {{"-rpc=http://h:1", "x"}, "http://h:1", "envuser", "envpass", {"x"}},
      {{"--rpc=a=b"}, "a=b", "envuser", "envpass", {}},
      {{"--rpc=", "x"}, "", "envuser", "envpass", {"x"}},
      // The last occurrence wins.
      {{"--rpc", "a", "--rpc=b", "x"}, "b", "envuser", "envpass", {"x"}},
      // An empty value after "=" overrides the environment.
      {{"--rpc-user=", "x"}, d, "", "envpass", {"x"}},
      {{"--rpc-user", "u", "-rpc-pass=p"}, d, "u", "p", {}},
      // The next argument is the value whatever it holds.
      {{"--rpc-pass", "-secret", "x"}, d, "envuser", "-secret", {"x"}},
      {{"--rpc", "--", "x"}, "--", "envuser", "envpass", {"x"}},
      {{"--rpc", "getinfo"}, "getinfo", "envuser", "envpass", {}},
      // "--" ends the options and is dropped.
      {{"--", "-h"}, d, "envuser", "envpass", {"-h"}},
      {{"--", "--help", "x"}, d, "envuser", "envpass", {"--help", "x"}},
      {{"--"}, d, "envuser", "envpass", {}},
      {{"--", "--"}, d, "envuser", "envpass", {"--"}},
      // A lone dash and an empty argument are command words.
      {{"-", "--rpc", "x"}, d, "envuser", "envpass", {"-", "--rpc", "x"}},
      {{"", "x"}, d, "envuser", "envpass", {"", "x"}},
      // Options after the command word belong to the command.
      {{"getinfo", "--rpc", "u", "-h"}, d, "envuser", "envpass", {"getinfo", "--rpc", "u", "-h"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(Strings(c.argv)));
    FlagOutcome o = Parse(c.argv, env);
    // On a wrong kind the flags and arguments mean nothing, so the test stops here and prints the
    // parser's message.
    ASSERT_EQ(o.kind, Kind::kOk) << o.message;
    EXPECT_EQ(o.flags.rpc, c.rpc);
    EXPECT_EQ(o.flags.rpc_user, c.user);
    EXPECT_EQ(o.flags.rpc_pass, c.pass);
    EXPECT_EQ(Strings(o.args), c.rest);
  }
}

// Help is decided at the point where the option is met: in {"--help=x", "--bogus"} the unknown
// option comes too late to turn the outcome into an error, and a valid --rpc before -h does not
// prevent help. A value after "=" is accepted and ignored.
TEST(ParseFlags, HelpRequests) {
  const std::vector<std::vector<std::string_view>> cases = {
      {"-h"}, {"--h"}, {"-help"}, {"--help"}, {"-h=1"}, {"--help="}, {"--help=x", "--bogus"},
      {"--rpc", "u", "-h", "getinfo"}, {"-h", "getinfo"},
  };
  for (const auto& argv : cases) {
    SCOPED_TRACE(testing::PrintToString(Strings(argv)));
    EXPECT_EQ(Parse(argv).kind, Kind::kHelp);
  }
}

// Unknown and incomplete options are reported with one dash however many were typed, while a
// syntax error repeats the argument with its dashes. Names are case-sensitive, so --Help is an
// unknown option. In {"--bogus", "-h"} the error wins because it stands first, the reverse of the
// help case above.
TEST(ParseFlags, ErrorsNameTheFirstFaultFromTheLeft) {
  const struct {
    std::vector<std::string_view> argv;
    std::string message;
  } cases[] = {
      {{"---rpc", "u"}, "bad flag syntax: ---rpc"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"---"}, "bad flag syntax: ---"},
      // A malformed password option must not put the password on screen.
      {{"---rpc-pass=S3cr3t"}, "bad flag syntax: ---rpc-pass=***"},
      {{"----rpc-pass=a=b"}, "bad flag syntax: ----rpc-pass=***"},
      {{"---rpc-pass="}, "bad flag syntax: ---rpc-pass="},
      {{"---rpc-user=alice"}, "bad flag syntax: ---rpc-user=alice"},
      {{"--verbose"}, "flag provided but not defined: -verbose"},
      {{"-verbose=1"}, "flag provided but not defined: -verbose"},
      {{"--RPC", "u"}, "flag provided but not defined: -RPC"},
      {{"--Help"}, "flag provided but not defined: -Help"},
      {{"--rpc-"}, "flag provided but not defined: -rpc-"},
      {{"--bogus", "-h"}, "flag provided but not defined: -bogus"},
      {{"--rpc"}, "flag needs an argument: -rpc"},
      {{"-rpc-user"}, "flag needs an argument: -rpc-user"},
      {{"--rpc", "u", "--rpc-pass"}, "flag needs an argument: -rpc-pass"},
      {{"--rpc", "u", "---x", "--bogus"}, "bad flag syntax: ---x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(Strings(c.argv)));
    FlagOutcome o = Parse(c.argv);
    EXPECT_EQ(o.kind, Kind::kError);
    EXPECT_EQ(o.message, c.message);
  }
}

// The second call must see the new values, so the variables have to be read on each call and not
// kept from the first.
TEST(EnvDefaults, UnsetAndEmptyBothGiveEmpty) {
  ::unsetenv("TOVRENNA_RPC_USER");
  ::setenv("TOVRENNA_RPC_PASS", "", 1);
  FlagDefaults d = envDefaults();
  EXPECT_EQ(d.rpc_user, "");
  EXPECT_EQ(d.rpc_pass, "");
  ::setenv("TOVRENNA_RPC_USER", "alice", 1);
  ::setenv("TOVRENNA_RPC_PASS", "s3cret", 1);
  d = envDefaults();
  EXPECT_EQ(d.rpc_user, "alice");
  EXPECT_EQ(d.rpc_pass, "s3cret");
  ::unsetenv("TOVRENNA_RPC_USER");
  ::unsetenv("TOVRENNA_RPC_PASS");
}

TEST(QuoteLiteral, EscapesWhatWouldNotShow) {
  const struct {
    // The input with a NUL byte needs its explicit length of 4; built from a plain literal, the
    // view would end before the first byte.
    std::string_view in, out;
  } cases[] = {
      {"", R"("")"},
      {"abc 1", R"("abc 1")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\""},
      {"\xff", R"("\xff")"},
      {"1\xc3", R"("1\xc3")"},                          // truncated sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},                    // overlong "/"
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},            // encoded surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},    // past U+10FFFF
      {"\xc2\x85|\xc2\xa0|\xe2\x80\xa8|\xef\xbb\xbf", R"("\u0085|\u00a0|\u2028|\ufeff")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoteLiteral(c.in), c.out) << testing::PrintToString(std::string(c.in));
  }
}

// The two shortest range errors fail at different steps. 1844674407370955161 * 10 + 6 passes the
// limit only when the last digit is added, since + 5 is exactly the maximum; twenty nines pass it
// already at the multiplication by ten. An implementation has to check both steps.
TEST(ParseUint64, AcceptsPlainDigitsOnly) {
  const struct {
    std::string_view in;
    uint64_t value;
  } good[] = {{"0", 0}, {"7", 7}, {"007", 7}, {"100", 100}, {"18446744073709551615", UINT64_MAX}};
  for (const auto& c : good) {
    Result<uint64_t> r = parseUint64(c.in);
    // value() is read only after this check, and in the table of bad inputs error() is likewise
    // read only after the opposite one.
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().text();
    EXPECT_EQ(r.value(), c.value);
  }

  const struct {
    std::string_view in;
    std::string message;
  } bad[] = {
      {"", R"(parseUint64: parsing "": invalid syntax)"},
      {"-1", R"(parseUint64: parsing "-1": invalid syntax)"},
      {"+1", R"(parseUint64: parsing "+1": invalid syntax)"},
      {"1e3", R"(parseUint64: parsing "1e3": invalid syntax)"},
      {"1_000", R"(parseUint64: parsing "1_000": invalid syntax)"},
      {" 1", R"(parseUint64: parsing " 1": invalid syntax)"},
      {"1 ", R"(parseUint64: parsing "1 ": invalid syntax)"},
      {"1.0", R"(parseUint64: parsing "1.0": invalid syntax)"},
      {"0x10", R"(parseUint64: parsing "0x10": invalid syntax)"},
      {"\xd9\xa1", "parseUint64: parsing \"\xd9\xa1\": invalid syntax"},  // a digit, not ASCII
      {"\"\n", R"(parseUint64: parsing "\"\n": invalid syntax)"},
      {"18446744073709551616", R"(parseUint64: parsing "18446744073709551616": value out of range)"},
      {"99999999999999999999", R"(parseUint64: parsing "99999999999999999999": value out of range)"},
      // The first fault from the left decides.
      {"99999999999999999999x", R"(parseUint64: parsing "99999999999999999999x": value out of range)"},
      {"1x99999999999999999999", R"(parseUint64: parsing "1x99999999999999999999": invalid syntax)"},
  };
  for (const auto& c : bad) {
    Result<uint64_t> r = parseUint64(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().text(), c.message);
  }
}

// The negative range reaches one further than the positive: 9223372036854775808 is out of range,
// yet the same digits after "-" are INT64_MIN. Parsing the magnitude as a signed number and
// negating it afterwards would reject that case.
TEST(ParseInt64, OptionalSignThenDigits) {
  const struct {
    std::string_view in;
    std::optional<int64_t> want;
  } cases[] = {
      {"0", 0},
      {"-5", -5},
      {"+7", 7},
      {"007", 7},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"++5", std::nullopt},
      {"--5", std::nullopt},
      {"abc", std::nullopt},
      {"1e3", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5x", std::nullopt},
  };
  for (const auto& c : cases) {
    // Comparing optionals keeps failure apart from zero: nullopt equals only nullopt, so "-"
    // cannot pass as 0.
    EXPECT_EQ(parseInt64(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace tovrenna

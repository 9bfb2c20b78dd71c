// The command line below the command table: the three options and the
// conversions of command arguments. Nothing here prints or ends the process;
// every outcome is returned for the front end (app.cc) to report.
#ifndef TOVRENNA_CLI_FLAGS_H_
#define TOVRENNA_CLI_FLAGS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tovrenna {

/// The default of --rpc: plain HTTP to the IPv4 loopback, port 9332, no path.
inline constexpr std::string_view kDefaultRPCURL = "http://127.0.0.1:9332";

/// The defaults of --rpc-user and --rpc-pass, taken from the environment.
struct FlagDefaults {
  std::string rpc_user;
  std::string rpc_pass;
};

/// Reads TOVRENNA_RPC_USER and TOVRENNA_RPC_PASS; unset and empty both give
/// "". The front end calls it once, before parsing.
FlagDefaults envDefaults();

/// The final option values.
struct Flags {
  std::string rpc;
  std::string rpc_user;
  std::string rpc_pass;
};

/// Bytes of one argument: args[arg], from pos, size bytes.
struct ArgSpan {
  size_t arg = 0;
  size_t pos = 0;
  size_t size = 0;
};

struct FlagOutcome {
  enum class Kind {
    kOk,     // flags and args are set
    kHelp,   // -h, --help, -help=..., ...: show the usage text, status 0
    kError,  // message is set: show it, a line feed and the usage text, status 2
  };
  Kind kind = Kind::kOk;
  Flags flags;
  /// What follows the options: the command word and its arguments. The views
  /// point into the parsed arguments.
  std::vector<std::string_view> args;
  /// "bad flag syntax: %s", "flag provided but not defined: -%s" or
  /// "flag needs an argument: -%s", without a line feed.
  std::string message;
  /// Where the passwords stand in the arguments (kOk only): the value of
  /// every --rpc-pass, and the password part (http/url.h FindURLPassword)
  /// of every --rpc URL, the earlier occurrences of each too.
  std::vector<ArgSpan> secrets;
};

/// Parses the options at the front of `args` (the arguments after the
/// program name): one or two dashes, the value after "=" or in the next
/// argument, the last occurrence winning; stops at "--" (dropped), at "-",
/// at an empty argument and at the first argument without a leading dash.
/// The first fault from the left decides the outcome.
FlagOutcome parseFlags(std::span<const std::string_view> args, const FlagDefaults& defaults);

/// `s` as a double-quoted literal with backslash escapes (\" \\ \a \b \f \n
/// \r \t \v; other control bytes, invisible or separator characters and
/// bytes that are not valid UTF-8 as \xHH or \uHHHH); printable UTF-8 stays.
std::string quoteLiteral(std::string_view s);

/// An unsigned decimal: one or more ASCII digits, nothing else, at most
/// 18446744073709551615. Fails with
/// `parseUint64: parsing "<s quoted>": invalid syntax` or
/// `...: value out of range`, by the first fault met from the left.
Result<uint64_t> parseUint64(std::string_view s);

/// A signed decimal: an optional "+" or "-", then one or more ASCII digits,
/// in the signed 64-bit range; nullopt otherwise.
std::optional<int64_t> parseInt64(std::string_view s);

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_FLAGS_H_

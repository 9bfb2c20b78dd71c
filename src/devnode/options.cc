/*
 * Turns the command-line arguments into a DevnodeOptions in one pass from left to right, starting
 * from the two credentials of the environment. Each argument is split into a name and an optional
 * value, looked up in a list of known names, then converted and range-checked. The first problem
 * ends the pass with an error. The check that the credentials come as a pair runs last, because
 * either half may come from the environment or from an option.
 */
#include "devnode/options.h"

#include <charconv>
#include <cmath>

namespace tovrenna {
namespace {

Error BadValue(std::string_view name, std::string_view value, std::string_view expected) {
  std::string msg = "invalid value for --";
  msg.append(name).append(": \"").append(value).append("\" (expected ").append(expected).append(")");
  return Error::Msg(std::move(msg));
}

// Writes *out on success alone. from_chars takes no sign for an unsigned type, so "-1" fails
// instead of wrapping. "80x" stops at the "x", short of the end, and a number beyond 64 bits comes
// back as an error code.
bool ParseUint(std::string_view s, uint64_t max, uint64_t* out) {
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || v > max) return false;
  *out = v;
  return true;
}

// Accepts plain decimal numbers such as "0.5" or "2"; from_chars keeps this
// independent of the locale.
bool ParsePositive(std::string_view s, double max, double* out) {
  double v = 0;
  // The fixed format takes no exponent: "1e3" is read as 1 and stops at the "e", which the end
  // check below turns into a failure. "nan" and "inf" do parse, hence the isfinite test.
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v) ||
      v <= 0 || v > max) {
    return false;
  }
  *out = v;
  return true;
}

}  // namespace

Result<DevnodeOptions> ParseDevnodeOptions(const std::vector<std::string_view>& args,
                                           std::string_view env_user,
                                           std::string_view env_pass) {
  DevnodeOptions o;
  // Set before the loop so that an option overwrites the environment's value.
  o.rpc_user = env_user;
  o.rpc_pass = env_pass;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Returning here skips the credentials check too, but an error in an earlier argument has
    // already ended the parse.
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      return o;
    }
    if (arg.size() < 3 || arg.substr(0, 2) != "--") {
      return Error::Msg("unexpected argument: " + std::string(arg));
    }
    std::string_view name = arg.substr(2);
    std::string_view value;
    bool has_value = false;
    // Split at the first "=", so "--rpc-pass=a=b" gives the value "a=b".
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name == "no-mine") {
      if (has_value) return Error::Msg("option --no-mine takes no value");
      o.mine = false;
      continue;
    }
    // A name added here needs a branch in the chain below as well; without one its value would be
    // taken and dropped.
    static constexpr std::string_view kWithValue[] = {
        "listen", "port", "rpc-user", "rpc-pass", "block-interval",
        "sync-rate", "start-height", "peer-height", "seed"};
    bool known = false;
    for (std::string_view k : kWithValue) known = known || k == name;
    if (!known) return Error::Msg("unknown option: --" + std::string(name));
    if (!has_value) {
      if (i + 1 >= args.size()) return Error::Msg("option --" + std::string(name) + " needs a value");
      // The next argument is taken whatever it looks like, so "--port --help" fails on the value
      // "--help" and shows no help.
      value = args[++i];
    }

    uint64_t u = 0;
    if (name == "listen") {
      if (value.empty()) return BadValue(name, value, "an address");
      o.listen = value;
    } else if (name == "port") {
      if (!ParseUint(value, 65535, &u)) return BadValue(name, value, "0 to 65535");
      o.port = static_cast<int>(u);
    } else if (name == "rpc-user") {
      o.rpc_user = value;
    } else if (name == "rpc-pass") {
      o.rpc_pass = value;
    } else if (name == "block-interval") {
      if (!ParsePositive(value, 86400, &o.block_interval)) {
        return BadValue(name, value, "seconds above 0, at most 86400");
      }
    } else if (name == "sync-rate") {
      if (!ParsePositive(value, 1e6, &o.sync_rate)) {
        return BadValue(name, value, "blocks per second above 0, at most 1000000");
      }
    } else if (name == "start-height" || name == "peer-height") {
      if (!ParseUint(value, kMaxDevnodeHeight, &u)) return BadValue(name, value, "0 to 1000000");
      (name == "start-height" ? o.start_height : o.peer_height) = u;
    } else if (name == "seed") {
      // With this maximum the limit test cannot fail; 18446744073709551616 is refused by
      // from_chars as out of range.
      if (!ParseUint(value, UINT64_MAX, &o.seed)) return BadValue(name, value, "an unsigned integer");
    }
  }
  // Half a credential would leave the node open while the operator believes
  // it is protected.
  if (o.rpc_user.empty() != o.rpc_pass.empty()) {
    // Judged on the merged values: a user from the environment and a password from an option pass
    // together, while "--rpc-user=" against a password from the environment fails.
    return Error::Msg("--rpc-user and --rpc-pass must be given together");
  }
  return o;
}

// The defaults are typed out in the text, so they must change together with those in
// DevnodeOptions.
std::string DevnodeUsage() {
  return "usage: tovrenna-devnode [options]\n"
         "\n"
         "A stand-in Tovrenn node for trying tovrenna-cli: it serves JSON-RPC 1.0 over\n"
         "HTTP from a simulated chain that catches up with its peers, then mines.\n"
         "\n"
         "Options:\n"
         "  --listen ADDR           address to listen on (default: 127.0.0.1)\n"
         "  --port N                port, 0 for any free one (default: 9332)\n"
         "  --rpc-user USER         require HTTP Basic credentials (env TOVRENNA_DEVNODE_USER)\n"
         "  --rpc-pass PASS         (env TOVRENNA_DEVNODE_PASS)\n"
         "  --block-interval SECS   seconds between blocks once caught up (default: 10)\n"
         "  --sync-rate N           blocks per second while catching up (default: 200)\n"
         "  --start-height N        height the node starts at (default: 1000)\n"
         "  --peer-height N         best height of the simulated peers (default: 5000)\n"
         "  --seed N                seed of the simulated chain (default: 1)\n"
         "  --no-mine               relay blocks only, do not mine\n"
         "  -h, --help              show this text\n"
         "\n"
         "The first line on standard output is \"listening on ADDR:PORT\".\n";
}

}  // namespace tovrenna

// The devnode's command line.
#ifndef TOVRENNA_DEVNODE_OPTIONS_H_
#define TOVRENNA_DEVNODE_OPTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tovrenna {

/// Everything the devnode can be told. The defaults are what a bare
/// `tovrenna-devnode` runs with.
struct DevnodeOptions {
  std::string listen = "127.0.0.1";
  int port = 9332;  // 0: any free port
  std::string rpc_user;  // credentials are required only when both are set
  std::string rpc_pass;
  double block_interval = 10;  // seconds between blocks once caught up
  double sync_rate = 200;      // blocks per second while catching up
  uint64_t start_height = 1000;
  uint64_t peer_height = 5000;  // the best height the simulated peers report
  uint64_t seed = 1;
  bool mine = true;
  bool help = false;
};

/// The highest height accepted for --start-height and --peer-height; the
/// node keeps a few dozen bytes per block in memory.
inline constexpr uint64_t kMaxDevnodeHeight = 1000000;

/// Parses `args` (after the program name). `env_user` and `env_pass` are the
/// values of TOVRENNA_DEVNODE_USER and TOVRENNA_DEVNODE_PASS (empty when
/// unset) and serve as the defaults of --rpc-user and --rpc-pass. Options
/// take their value as the next argument or after "=". Fails with a message
/// naming the option, such as "unknown option: --verbose" or
/// "invalid value for --port: \"x\" (expected 0 to 65535)".
Result<DevnodeOptions> ParseDevnodeOptions(const std::vector<std::string_view>& args,
                                           std::string_view env_user,
                                           std::string_view env_pass);

/// The --help text, ending in a line feed.
std::string DevnodeUsage();

}  // namespace tovrenna

#endif  // TOVRENNA_DEVNODE_OPTIONS_H_

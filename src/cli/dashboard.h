// The live status line.
#ifndef TOVRENNA_CLI_DASHBOARD_H_
#define TOVRENNA_CLI_DASHBOARD_H_

#include <string_view>

#include "base/error.h"

namespace tovrenna {

/// Shows one status line at once and a new one every 2 seconds until SIGINT
/// or SIGTERM, then a line feed. Always succeeds.
Error cmdStatus(std::string_view rpcURL);

/// One refresh: getmininginfo, then getpeerinfo, then one line written.
/// `cancel_fd` is passed to callRPC (-1 for none).
void printStatusOnce(std::string_view rpcURL, int cancel_fd = -1);

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_DASHBOARD_H_

/*
 * Answers the status command with a fixed error message, without contacting the node.
 */
#include "cli/dashboard.h"

namespace tovrenna {

Error cmdStatus(std::string_view rpcURL) {
  (void)rpcURL;
  return Error::Msg("status is not available yet");
}

void printStatusOnce(std::string_view rpcURL, int cancel_fd) {
  (void)rpcURL;
  (void)cancel_fd;
}

}  // namespace tovrenna

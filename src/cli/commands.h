// The handlers of the pass-through commands and of getblockcount.
#ifndef TOVRENNA_CLI_COMMANDS_H_
#define TOVRENNA_CLI_COMMANDS_H_

#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/json.h"

namespace tovrenna {

/// Calls `method` and prints its `result` in the indented JSON text form (or
/// "null") and one line feed on standard output, in one write. Fails with
/// callRPC's error unchanged, "RPC error %v: %v", "RPC error: %v" or
/// "marshal result: %w"; nothing is printed then.
Error cmdRPC(std::string_view rpcURL, std::string_view method,
             const std::vector<JsonValue>* params);

/// Calls getblockchaininfo and prints the default text form of
/// result.blocks and a line feed. Fails with callRPC's error or
/// "unexpected result type".
Error cmdGetBlockCount(std::string_view rpcURL);

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_COMMANDS_H_

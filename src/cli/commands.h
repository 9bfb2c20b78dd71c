// The handlers of the pass-through commands and of getblockcount.
#ifndef TOVRENNA_CLI_COMMANDS_H_
#define TOVRENNA_CLI_COMMANDS_H_

#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"

namespace tovrenna {

/// Calls `method` and prints its `result` in the indented JSON text form (or
/// "null") and one line feed on standard output: a short result in one
/// write, a large one as it is made, a few hundred KiB at a time. Fails with
/// callRPC's error unchanged, "RPC error %v: %v" or "RPC error: %v", and
/// then prints nothing; "marshal result: %w" would follow part of the text,
/// but no value read from a reply can fail to write. A failed write of the
/// result fails with "write standard output: %s" (the system's reason), and
/// nothing more is written after it.
///
/// On a terminal (and only there) the result is coloured unless NO_COLOR
/// or TERM=dumb says otherwise, and a reply that takes more than a second
/// shows its progress on standard error until it has come.
Error cmdRPC(std::string_view rpcURL, std::string_view method,
             const std::vector<JsonValue>* params);

/// Calls getblockchaininfo and prints the default text form of
/// result.blocks and a line feed. Fails with callRPC's error,
/// "unexpected result type" or "write standard output: %s".
Error cmdGetBlockCount(std::string_view rpcURL);

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_COMMANDS_H_

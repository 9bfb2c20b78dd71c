// One JSON-RPC 1.0 call over HTTP to the node.
#ifndef TOVRENNA_RPC_CLIENT_H_
#define TOVRENNA_RPC_CLIENT_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/progress.h"
#include "json/value.h"
#include "rpc/server_url.h"

namespace tovrenna {

/// HTTP Basic credentials; sent only when both fields are non-empty.
struct rpcAuth {
  std::string user;
  std::string pass;
};

/// The process-wide credentials. The front end assigns them once, before the
/// first call; afterwards they are only read.
extern rpcAuth currentAuth;

/// Posts {"id":1,"jsonrpc":"1.0","method":...,"params":[...]} to `rpcURL`
/// and reads the reply's first JSON value. `params` may be nullptr (an
/// absent list, sent as []); its strings must stay alive during the call.
///
/// Returns the envelope: a document whose root is an object, or null when
/// the body was the literal null. Fails with
///   "marshal request: %w", "new request: %w", "HTTP POST to %s: %w" (the URL
///   masked), the authentication message for status 401, or
///   "decode response (status %d): %w".
///
/// `cancel_fd`, when not -1, is a descriptor that becomes readable when the
/// caller wants the call abandoned (the dashboard's signal descriptor); the
/// call then fails as "HTTP POST to %s: %w" at once. It is only polled, never
/// read.
///
/// `progress`, when not nullptr, is told how each transfer of the call
/// goes; it is the caller's business what it shows. callRPC itself writes
/// nothing anywhere.
Result<JsonDocument> callRPC(std::string_view rpcURL, std::string_view method,
                             const std::vector<JsonValue>* params, int cancel_fd = -1,
                             TransferProgress* progress = nullptr);

/// The same call to a server URL parsed beforehand (ParseServerURL), for a
/// caller that calls the same server again and again.
Result<JsonDocument> callRPC(const ServerURL& server, std::string_view method,
                             const std::vector<JsonValue>* params, int cancel_fd = -1,
                             TransferProgress* progress = nullptr);

}  // namespace tovrenna

#endif  // TOVRENNA_RPC_CLIENT_H_

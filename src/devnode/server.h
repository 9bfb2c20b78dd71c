// The devnode's HTTP side: listening, credentials, signals.
#ifndef TOVRENNA_DEVNODE_SERVER_H_
#define TOVRENNA_DEVNODE_SERVER_H_

#include <string>
#include <string_view>

#include "devnode/options.h"

namespace tovrenna {

/// Serves JSON-RPC on `o.listen`:`o.port` until the "stop" method or an
/// interrupt or termination signal. Prints "listening on ADDR:PORT" as the
/// first line on standard output once the port is bound (the chosen port
/// when `o.port` is 0). Returns the exit status: 0 after a clean stop, 1
/// when the address cannot be bound.
int RunDevnode(const DevnodeOptions& o);

/// The Authorization header value for HTTP Basic credentials.
std::string BasicAuthHeader(std::string_view user, std::string_view pass);

/// Whether two texts are equal, taking the same time wherever they differ
/// (both are hashed first, so their lengths do not show either).
bool SecretEquals(std::string_view a, std::string_view b);

}  // namespace tovrenna

#endif  // TOVRENNA_DEVNODE_SERVER_H_

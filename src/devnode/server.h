// The devnode's HTTP side: listening, credentials, signals.
#ifndef TOVRENNA_DEVNODE_SERVER_H_
#define TOVRENNA_DEVNODE_SERVER_H_

#include "devnode/options.h"

namespace tovrenna {

/// Serves JSON-RPC on `o.listen`:`o.port` until the "stop" method or an
/// interrupt or termination signal. Prints "listening on ADDR:PORT" as the
/// first line on standard output once the port is bound (the chosen port
/// when `o.port` is 0). Returns the exit status: 0 after a clean stop, 1
/// when the address cannot be bound.
int RunDevnode(const DevnodeOptions& o);

}  // namespace tovrenna

#endif  // TOVRENNA_DEVNODE_SERVER_H_

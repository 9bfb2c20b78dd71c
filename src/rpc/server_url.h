// The server URL of a call, parsed once: every later step (the request, the
// redirects, the messages) uses this record.
#ifndef TOVRENNA_RPC_SERVER_URL_H_
#define TOVRENNA_RPC_SERVER_URL_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "http/url.h"

namespace tovrenna {

struct ServerURL {
  ParsedURL url;
  /// The URL as messages show it: the text as given, its password "***".
  std::string shown;
  /// The Authorization header value; empty for none. From currentAuth when
  /// both its fields are set, else from the URL's own user-info.
  std::string authorization;
};

/// Parses `rpcURL` and settles the call's credentials from currentAuth as it
/// is now. Fails as callRPC does before sending anything: "new request:
/// parse URL: %w", or "HTTP POST to %s: %w" for a scheme other than http
/// and https or a URL without a host.
Result<ServerURL> ParseServerURL(std::string_view rpcURL);

/// What must hold for a URL before anything is sent to it: an http or
/// https scheme and a host. `what` goes in front of the reason.
Error CheckTarget(const ParsedURL& u, std::string_view what);

}  // namespace tovrenna

#endif  // TOVRENNA_RPC_SERVER_URL_H_

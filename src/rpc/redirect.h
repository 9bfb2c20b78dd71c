// The exchange of one call: the request, sent again to wherever the server
// redirects it, by the program's own rules (libcurl follows nothing).
#ifndef TOVRENNA_RPC_REDIRECT_H_
#define TOVRENNA_RPC_REDIRECT_H_

#include <string_view>

#include "base/error.h"
#include "http/client.h"
#include "rpc/server_url.h"

namespace tovrenna {

/// Redirects followed in a row; one more fails the call.
inline constexpr int kMaxRedirects = 10;

/// True for a response whose Location the call follows; its body is never
/// read.
inline bool Redirects(long status, std::string_view location) {
  return IsRedirectStatus(status) && !location.empty();
}

/// Posts `data` to the server and follows its redirects: 301, 302 and 303
/// with a GET without body from then on, 307 and 308 with the same request.
/// The Authorization goes along only while the chain stays on the server's
/// host or its subdomains. Returns the first response that is not a
/// redirect, whose body went to `consumer`. Fails with the client's error,
/// "stopped after 10 redirects", "invalid redirect location: %w" or
/// "redirect: %w" for a target that is not http(s) or has no host.
/// `progress` (may be nullptr) hears of every hop's transfer.
Result<HttpResponse> ExchangeFollowingRedirects(const ServerURL& server, std::string_view data, int cancel_fd,
                                                BodyConsumer* consumer, TransferProgress* progress = nullptr);

}  // namespace tovrenna

#endif  // TOVRENNA_RPC_REDIRECT_H_

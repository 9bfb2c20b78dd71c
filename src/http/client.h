// The process-wide HTTP client on libcurl: one request, no redirects
// followed (the caller decides about those), proxies chosen by
// http/proxy.h, bodies read only as far as the first JSON value.
//
// Settings every request gets: HTTP/1.1 on plain TCP and HTTP/2 over TLS by
// ALPN; the platform's certificate verification, with SSL_CERT_FILE and
// SSL_CERT_DIR as the trust store when set; "Accept-Encoding: gzip" with the
// body decompressed; no User-Agent (libcurl's default is to send none); TCP
// keep-alive so that a peer that vanished is noticed.
//
// The client is created on first use (genkey never pays for it) and lives
// until the process ends. It serves one request at a time: callers must not
// use it from two threads at once.
#ifndef TOVRENNA_HTTP_CLIENT_H_
#define TOVRENNA_HTTP_CLIENT_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/url.h"

namespace tovrenna {

/// Time limits of the shared client.
struct HttpLimits {
  long connect_ms = 30000;        // TCP connect, TLS included (libcurl's connect phase)
  long tls_handshake_ms = 10000;  // from the TCP connection to the end of the handshake
  // A transfer during which no byte moves in either direction for this long
  // is given up; 0 disables. It ends calls to a node that accepts the
  // connection and then never answers, while a node that is merely slow to
  // compute a reply has two minutes.
  long stall_ms = 120000;
  // A body still without the end of its first value at this size is given
  // up, so that a node streaming endless bytes cannot exhaust our memory. A
  // verbose block of a busy chain is tens of megabytes.
  size_t max_body_bytes = size_t{1} << 30;
};

/// The limits every later request uses. Tests lower them; the program never
/// changes them.
HttpLimits& SharedHttpLimits();

/// "Basic " and the RFC 4648 Base64 (with padding) of user ":" pass.
std::string BasicAuthorization(std::string_view user, std::string_view pass);

struct HttpRequest {
  /// Absolute http or https URL. Its user-info is never passed on: neither
  /// to the server nor into libcurl (so its messages cannot hold it).
  const ParsedURL* url = nullptr;
  bool post = true;             // POST with `body`; otherwise GET without body
  std::string_view body;        // sent with Content-Type: application/json
  std::string authorization;    // Authorization header value; empty: none
  int cancel_fd = -1;           // readable: abandon the request at once
};

struct HttpResult {
  /// False when no response arrived; `error` then holds the reason
  /// (libcurl's text, "interrupted", "TLS handshake timeout", "no data
  /// from the server for %ld ms", a bad proxy).
  bool has_response = false;
  Error error;
  long status = 0;
  std::string location;    // the Location header, as sent
  /// The body up to the end of its first JSON value (later bytes may be
  /// present or not). Not read at all for 401 and for a 301, 302, 303, 307
  /// or 308 that carries a Location.
  std::vector<char> body;
  /// Set when the connection failed while the body was being read.
  Error body_error;
};

/// True for the statuses whose Location is followed.
inline bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// Performs one request through the shared client and waits for it to end.
/// Whatever the outcome, the connection is done with the body on return.
HttpResult HttpSend(const HttpRequest& req);

}  // namespace tovrenna

#endif  // TOVRENNA_HTTP_CLIENT_H_

// The process-wide HTTP client on libcurl: one request, no redirects
// followed (the caller decides about those), proxies chosen by
// http/proxy.h, bodies handed to a consumer that says how far to read.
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

#include "base/error.h"
#include "base/progress.h"
#include "http/url.h"

namespace tovrenna {

/// Limits of the shared client.
struct HttpLimits {
  long connect_ms = 30000;        // TCP connect, TLS included (libcurl's connect phase)
  long tls_handshake_ms = 10000;  // from the TCP connection to the end of the handshake
  // A transfer during which no byte moves in either direction for this long
  // is given up; 0 disables. It ends calls to a node that accepts the
  // connection and then never answers, while a node that is merely slow to
  // compute a reply has two minutes.
  long stall_ms = 120000;
  // The most body a reply reader takes, so that a node streaming endless bytes
  // cannot exhaust our memory. A verbose block of a busy chain is tens of
  // megabytes.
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
  bool post = true;                // POST with `body`; otherwise GET without body
  std::string_view body;
  std::string_view content_type;   // of `body`, sent with it
  std::string_view authorization;  // Authorization header value; empty: none
  int cancel_fd = -1;              // readable: abandon the request at once
  TransferProgress* progress = nullptr;  // told of the reply's bytes; nullptr: nobody
};

/// The head of the final (not 1xx) response.
struct HttpHead {
  long status = 0;
  std::string_view location;  // the Location header, as sent; empty when none
  size_t content_length = 0;  // 0 when not announced
};

/// What the transfer does after a BodyConsumer call.
enum class BodyNext {
  kMore,    // go on reading
  kEnough,  // end the transfer here; what was read is all that is wanted
};

/// Takes a response's body as it arrives. The caller implements it; the
/// client calls it during HttpSend, on the caller's thread.
class BodyConsumer {
 public:
  virtual ~BodyConsumer() = default;
  /// The final response's head, before any byte of its body. kEnough ends
  /// the transfer without downloading the body at all.
  virtual BodyNext OnHead(const HttpHead& head) = 0;
  /// The next bytes of the body (decompressed), as they arrive.
  virtual BodyNext OnBytes(std::string_view bytes) = 0;
  /// After a wait in which no byte came, so that a consumer that reads on
  /// another thread can end the transfer then.
  virtual BodyNext OnIdle() { return BodyNext::kMore; }
};

/// A response: its head, and how its body's transfer ended.
struct HttpResponse {
  long status = 0;
  std::string location;  // the Location header, as sent
  /// Success when the transfer ended cleanly or the consumer ended it;
  /// otherwise why the connection failed while the body was read (the
  /// consumer has what came before).
  Error body_end;
};

/// True for the statuses whose Location is followed.
inline bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// Performs one request through the shared client, handing the body to
/// `consumer`, and waits for it to end. Fails when no response arrived:
/// libcurl's text, "interrupted", "TLS handshake timeout", "no data from
/// the server for %ld ms", a bad proxy. Whatever the outcome, the
/// connection is done with the body on return.
Result<HttpResponse> HttpSend(const HttpRequest& req, BodyConsumer* consumer);

}  // namespace tovrenna

#endif  // TOVRENNA_HTTP_CLIENT_H_

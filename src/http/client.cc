#include "http/client.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/ascii.h"
#include "base/env.h"
#include "base/large_buffer.h"
#include "http/prefault.h"
#include "http/proxy.h"
#include "json/reader.h"

namespace tovrenna {
namespace {

using Clock = std::chrono::steady_clock;

// A Content-Length sizes the first allocation, so that a large reply is
// received into one buffer without a copy at every doubling. A peer may lie
// about it: reserving only takes address space, never touched pages, and
// the cap keeps that modest.
constexpr size_t kMaxReserve = 256u << 20;

// Makes room for `more` bytes: doubling as a vector would, but with the
// huge-page advice given before the new pages are first written.
void GrowBody(std::vector<char>* body, size_t more) {
  if (body->capacity() - body->size() >= more) return;
  body->reserve(std::max(2 * body->capacity(), body->size() + more));
  AdviseLargeBuffer(body->data(), body->capacity());
}

class SharedClient {
 public:
  SharedClient() {
    ok_ = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ok_) return;
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    ok_ = multi_ != nullptr && easy_ != nullptr;
  }
  ~SharedClient() {
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    if (ok_) curl_global_cleanup();
  }
  SharedClient(const SharedClient&) = delete;
  SharedClient& operator=(const SharedClient&) = delete;

  bool ok() const { return ok_; }
  CURL* easy() { return easy_; }
  CURLM* multi() { return multi_; }
  char* errbuf() { return errbuf_; }

 private:
  bool ok_ = false;
  CURLM* multi_ = nullptr;  // owns the connection cache, so connections outlive a transfer
  CURL* easy_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE] = {};
};

SharedClient& Client() {
  static SharedClient client;
  return client;
}

struct Transfer {
  CURL* easy = nullptr;
  bool final_headers = false;  // the non-1xx header block has ended
  long status = 0;
  std::string location;
  size_t content_length = 0;
  bool skip_body = false;
  bool stopped = false;  // we ended the transfer on purpose
  bool too_large = false;  // the body passed max_body_bytes unfinished
  std::vector<char> body;
  Prefaulter prefault;  // of the body's reserved pages, while it is received
  // The scanner runs only when the body pauses (or hits the size cap): a
  // body that flows until its end never needs it, and one that stops after
  // its first value is noticed within kIdleScanMs.
  JsonEndScanner scanner;
  size_t scanned = 0;  // body bytes the scanner has seen
  curl_socket_t socket = CURL_SOCKET_BAD;  // the last one libcurl opened
};

// How long the body may pause before the scanner looks at what came.
constexpr int kIdleScanMs = 5;

// Feeds the scanner what it has not seen; true once the first value is over.
bool CatchUpScan(Transfer* t) {
  if (t->scanned < t->body.size()) {
    t->scanner.Feed(std::string_view(t->body.data() + t->scanned, t->body.size() - t->scanned));
    t->scanned = t->body.size();
  }
  return t->scanner.done();
}

// Keeps the socket, so that the handshake limit can tell when TCP stands.
curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* a) {
  auto* t = static_cast<Transfer*>(user);
  t->socket = ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
  return t->socket;
}

bool HeaderIs(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  return AsciiEqualsLower(line.substr(0, name.size()), name);
}

std::string_view HeaderValue(std::string_view line, size_t name_size) {
  std::string_view v = line.substr(name_size + 1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t')) {
    v.remove_suffix(1);
  }
  return v;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t bytes = size * n;
  std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    // A new response (after a 1xx): forget what the previous block said.
    t->location.clear();
    t->content_length = 0;
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200 || code == 0) {
      t->final_headers = true;
      t->status = code;
      t->skip_body = code == 401 || (IsRedirectStatus(code) && !t->location.empty());
      if (t->skip_body) {
        // Ending here means the body is never downloaded, however large.
        t->stopped = true;
        return 0;
      }
      t->prefault.Stop();
      GrowBody(&t->body, std::min(t->content_length, kMaxReserve));
      t->prefault.Start(t->body.data(), t->body.capacity());
    }
  } else if (HeaderIs(line, "location")) {
    t->location = std::string(HeaderValue(line, 8));
  } else if (HeaderIs(line, "content-length")) {
    std::string_view v = HeaderValue(line, 14);
    size_t len = 0;
    if (std::from_chars(v.data(), v.data() + v.size(), len).ec == std::errc()) t->content_length = len;
  }
  return bytes;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t bytes = size * n;
  const size_t cap = SharedHttpLimits().max_body_bytes;
  if (bytes > cap - t->body.size()) {  // the body never exceeds cap
    // Unless what came already holds the whole first value.
    if (CatchUpScan(t)) {
      t->stopped = true;
    } else {
      t->too_large = true;
    }
    return bytes == 0 ? 1 : 0;
  }
  // Growing moves the body: the prefaulter must not work on the old place.
  if (t->body.capacity() - t->body.size() < bytes) t->prefault.Stop();
  GrowBody(&t->body, bytes);
  t->body.insert(t->body.end(), data, data + bytes);
  t->prefault.Filled(t->body.size());
  return bytes;
}

// A non-empty variable's value, as libcurl wants it: a C string.
const char* Getenv(const char* name) { return GetEnv(name).empty() ? nullptr : std::getenv(name); }

// Sets every option of one transfer; the handle was reset before.
Error Configure(CURL* easy, const HttpRequest& req, const std::string& url, curl_slist* headers,
                Transfer* t, char* errbuf) {
  const HttpLimits& limits = SharedHttpLimits();
  Result<ProxyChoice> proxy = ChooseProxy(*req.url, ReadProxyEnv());
  if (!proxy.ok()) return proxy.error();

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Only http and https, also for anything libcurl might follow on its own.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // The target goes out exactly as written: no dot segments removed.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 15L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Fewer, larger reads for a reply of megabytes; libcurl's default is 16 KiB.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L << 10);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (req.post) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }

  // Always set, so libcurl never consults http_proxy, ALL_PROXY or no_proxy.
  const ProxyChoice& p = proxy.value();
  curl_easy_setopt(easy, CURLOPT_PROXY, p.direct ? "" : p.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (p.has_credentials) {
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, p.user.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, p.pass.c_str());
  }

  // libcurl's OpenSSL backend ignores these variables; operators with a
  // private CA rely on them.
  if (const char* file = Getenv("SSL_CERT_FILE")) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, file);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, file);
  }
  if (const char* dir = Getenv("SSL_CERT_DIR")) {
    curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, dir);
  }

  t->easy = easy;
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, t);
  return Error();
}

enum class Ending { kDone, kCancelled, kHandshakeTimeout, kStalled, kMultiError };

// Runs the transfer through the multi handle so that `cancel_fd` and the
// handshake limit are watched while libcurl waits on its sockets.
Ending Run(SharedClient& c, Transfer& t, bool https, int cancel_fd, CURLcode* code) {
  const long handshake_ms = SharedHttpLimits().tls_handshake_ms;
  const long stall_ms = SharedHttpLimits().stall_ms;
  CURL* easy = c.easy();
  CURLM* multi = c.multi();
  curl_multi_add_handle(multi, easy);
  bool watch_tls = https && handshake_ms > 0;
  std::optional<Clock::time_point> tcp_up;
  Clock::time_point last_progress = Clock::now();
  curl_off_t moved = 0;
  Ending ending = Ending::kMultiError;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (running == 0) {
      int left = 0;
      CURLMsg* msg = curl_multi_info_read(multi, &left);
      *code = (msg != nullptr && msg->msg == CURLMSG_DONE) ? msg->data.result : CURLE_OK;
      ending = Ending::kDone;
      break;
    }
    int wait_ms = 1000;
    if (stall_ms > 0) {
      // libcurl's low-speed limit averages over seconds and reacts late; a
      // plain "nothing moved for so long" is what is meant here.
      curl_off_t up = 0, down = 0;
      long header_bytes = 0;
      curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
      curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
      curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &header_bytes);
      curl_off_t now_moved = up + down + header_bytes;
      Clock::time_point now = Clock::now();
      if (now_moved != moved) {
        moved = now_moved;
        last_progress = now;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      last_progress + std::chrono::milliseconds(stall_ms) - now)
                      .count();
      if (left <= 0) {
        ending = Ending::kStalled;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(wait_ms, left));
    }
    if (watch_tls) {
      // libcurl has no handshake limit of its own: it counts the handshake
      // into its connect timeout. Once TCP stands and neither the handshake
      // nor the request has gone through, the clock runs from the connect.
      // libcurl 7.88 reports the connect time only after the handshake, so
      // a connected peer (getpeername succeeds) is what starts the clock.
      curl_off_t handshaken = 0, pretransfer = 0;
      curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &handshaken);
      curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      sockaddr_storage peer;
      socklen_t peer_len = sizeof peer;
      if (!tcp_up && t.socket != CURL_SOCKET_BAD &&
          ::getpeername(t.socket, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0) {
        tcp_up = Clock::now();
      }
      if (handshaken > 0 || pretransfer > 0) {
        watch_tls = false;
      } else if (tcp_up) {
        auto deadline = *tcp_up + std::chrono::milliseconds(handshake_ms);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
          ending = Ending::kHandshakeTimeout;
          break;
        }
        wait_ms = static_cast<int>(std::min<long long>(wait_ms, left));
      } else {
        wait_ms = std::min(wait_ms, 50);  // not connected yet; look again soon
      }
    }
    const bool unscanned = t.scanned < t.body.size();
    if (unscanned) wait_ms = std::min(wait_ms, kIdleScanMs);
    curl_waitfd extra{};
    extra.fd = cancel_fd;
    extra.events = CURL_WAIT_POLLIN;
    int ready = 0;
    if (curl_multi_poll(multi, cancel_fd >= 0 ? &extra : nullptr, cancel_fd >= 0 ? 1u : 0u, wait_ms,
                        &ready) != CURLM_OK) {
      break;
    }
    if (cancel_fd >= 0 && extra.revents != 0) {
      ending = Ending::kCancelled;
      break;
    }
    if (unscanned && ready == 0 && CatchUpScan(&t)) {
      // The first value is complete (or can no longer be valid): a node
      // that keeps the connection open afterwards must not hold us up.
      t.stopped = true;
      *code = CURLE_OK;
      ending = Ending::kDone;
      break;
    }
  }
  curl_multi_remove_handle(multi, easy);
  return ending;
}

}  // namespace

HttpLimits& SharedHttpLimits() {
  static HttpLimits limits;
  return limits;
}

std::string BasicAuthorization(std::string_view user, std::string_view pass) {
  std::string in;
  in.reserve(user.size() + 1 + pass.size());
  in.append(user).append(":").append(pass);
  // EVP_EncodeBlock writes the padded Base64 and a terminating NUL.
  std::string b64(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  b64.resize(static_cast<size_t>(n));
  return "Basic " + b64;
}

HttpResult HttpSend(const HttpRequest& req) {
  HttpResult result;
  SharedClient& c = Client();
  if (!c.ok()) {
    result.error = Error::Msg("cannot initialise libcurl");
    return result;
  }
  CURL* easy = c.easy();
  // Reset keeps the connection and DNS caches; only options are cleared.
  curl_easy_reset(easy);
  c.errbuf()[0] = '\0';

  std::string url = ComposeURL(*req.url, /*for_request=*/true);
  curl_slist* headers = nullptr;
  // libcurl would send "Expect: 100-continue" for bodies over 1 KiB and wait
  // for a 100 that many servers never send.
  headers = curl_slist_append(headers, "Expect:");
  if (req.post) headers = curl_slist_append(headers, "Content-Type: application/json");
  std::string auth_line;
  if (!req.authorization.empty()) {
    auth_line = "Authorization: " + req.authorization;
    headers = curl_slist_append(headers, auth_line.c_str());
  }

  Transfer t;
  if (Error e = Configure(easy, req, url, headers, &t, c.errbuf()); !e.ok()) {
    curl_slist_free_all(headers);
    result.error = e;
    return result;
  }
  bool https = req.url->scheme.size() == 5 && (req.url->scheme[4] | 0x20) == 's';
  CURLcode code = CURLE_OK;
  Ending ending = Run(c, t, https, req.cancel_fd, &code);
  t.prefault.Stop();
  curl_slist_free_all(headers);
  // The handle must not keep pointers into this frame.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

  switch (ending) {
    case Ending::kCancelled:
      result.error = Error::Msg("interrupted");
      return result;
    case Ending::kHandshakeTimeout:
      result.error = Error::Msg("TLS handshake timeout");
      return result;
    case Ending::kStalled: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "no data from the server for %ld ms", SharedHttpLimits().stall_ms);
      result.error = Error::Msg(buf);
      return result;
    }
    case Ending::kMultiError:
      result.error = Error::Msg("libcurl multi interface failed");
      return result;
    case Ending::kDone:
      break;
  }
  bool complete = code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.stopped);
  // A connection that breaks (or a stream that is reset) after the first
  // value is whole took nothing the reader needs.
  if (!complete && t.final_headers && !t.skip_body && CatchUpScan(&t)) complete = true;
  Error reason;
  if (!complete) {
    const char* text = c.errbuf()[0] != '\0' ? c.errbuf() : curl_easy_strerror(code);
    reason = Error::Msg(text);
  }
  if (t.too_large) {
    reason = Error::Msg("reply body exceeds " + std::to_string(SharedHttpLimits().max_body_bytes) +
                        " bytes before its first value ends");
  }
  if (!t.final_headers) {
    result.error = complete ? Error::Msg("no response") : reason;
    return result;
  }
  result.has_response = true;
  result.status = t.status;
  result.location = std::move(t.location);
  result.body = std::move(t.body);
  if (!complete) result.body_error = reason;
  return result;
}

}  // namespace tovrenna

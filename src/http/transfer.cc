#include "http/transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "base/ascii.h"

namespace tovrenna {
namespace {

// Keeps the socket, so that the handshake limit can tell when TCP stands.
curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* a) {
  auto* t = static_cast<Transfer*>(user);
#ifdef SOCK_CLOEXEC
  t->socket = ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
#else
  // macOS has no SOCK_CLOEXEC; nothing here starts a program between the two calls.
  t->socket = ::socket(a->family, a->socktype, a->protocol);
  if (t->socket >= 0) (void)::fcntl(t->socket, F_SETFD, FD_CLOEXEC);
#endif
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
      if (t->consumer->OnHead(HttpHead{code, t->location, t->content_length}) == BodyNext::kEnough) {
        // Ending here means the body is never downloaded, however large.
        t->stopped = true;
        return 0;
      }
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
  if (t->consumer->OnBytes(std::string_view(data, bytes)) == BodyNext::kEnough) {
    t->stopped = true;
    return bytes == 0 ? 1 : 0;  // anything but `bytes` ends the transfer
  }
  return bytes;
}

// Whether TCP stands: libcurl 7.88 reports the connect time only after the
// handshake, so a connected peer (getpeername succeeds) is what tells.
bool Connected(curl_socket_t s) {
  if (s == CURL_SOCKET_BAD) return false;
  sockaddr_storage peer;
  socklen_t peer_len = sizeof peer;
  return ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0;
}

// Bytes moved so far in either direction, headers included.
curl_off_t Moved(CURL* easy) {
  curl_off_t up = 0, down = 0;
  long header_bytes = 0;
  curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
  curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
  curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &header_bytes);
  return up + down + header_bytes;
}

// Body bytes received so far, as they came (before any decompression, as
// Content-Length counts them).
uint64_t BodyReceived(CURL* easy) {
  curl_off_t down = 0;
  curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
  return down > 0 ? static_cast<uint64_t>(down) : 0;
}

// The handshake, or the request, has gone through.
bool HandshakeThrough(CURL* easy) {
  curl_off_t handshaken = 0, pretransfer = 0;
  curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &handshaken);
  curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  return handshaken > 0 || pretransfer > 0;
}

}  // namespace

void InstallCallbacks(CURL* easy, Transfer* t) {
  t->easy = easy;
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, t);
}

Ending RunTransfer(CURLM* multi, Transfer& t, bool https, int cancel_fd, TransferProgress* progress,
                   CURLcode* code) {
  const HttpLimits& limits = SharedHttpLimits();
  CURL* easy = t.easy;
  StallWatch stall(limits.stall_ms, WatchClock::now());
  HandshakeWatch handshake(https, limits.tls_handshake_ms);
  const CancelWatch cancel(cancel_fd);
  curl_multi_add_handle(multi, easy);
  if (progress != nullptr) progress->Begin(WatchClock::now());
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
    const WatchClock::time_point now = WatchClock::now();
    if (limits.stall_ms > 0) stall.Observe(Moved(easy), now);
    if (stall.Passed(now)) {
      ending = Ending::kStalled;
      break;
    }
    if (handshake.active()) {
      const bool connected = handshake.WantsConnectState() && Connected(t.socket);
      handshake.Observe(connected, HandshakeThrough(easy), now);
    }
    if (handshake.Passed(now)) {
      ending = Ending::kHandshakeTimeout;
      break;
    }
    long wait_ms = std::min(stall.WaitMs(now), handshake.WaitMs(now));
    if (progress != nullptr) {
      const uint64_t total = t.final_headers ? t.content_length : 0;
      wait_ms = std::min(wait_ms, progress->Update(BodyReceived(easy), total, now));
    }
    int ready = 0;
    curl_waitfd extra{};
    extra.fd = cancel.fd();
    extra.events = CURL_WAIT_POLLIN;
    if (curl_multi_poll(multi, cancel.enabled() ? &extra : nullptr, cancel.enabled() ? 1u : 0u,
                        static_cast<int>(wait_ms), &ready) != CURLM_OK) {
      break;
    }
    if (cancel.Fired(extra.revents)) {
      ending = Ending::kCancelled;
      break;
    }
    if (ready == 0 && t.final_headers && t.consumer->OnIdle() == BodyNext::kEnough) {
      // Nothing came, and the consumer has all it wants already: a node
      // that holds the connection open must not hold us up.
      t.stopped = true;
      *code = CURLE_OK;
      ending = Ending::kDone;
      break;
    }
  }
  curl_multi_remove_handle(multi, easy);
  if (progress != nullptr) progress->End();
  return ending;
}

}  // namespace tovrenna

#include "http/client.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "base/env.h"
#include "http/proxy.h"
#include "http/transfer.h"

namespace tovrenna {
namespace {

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

  InstallCallbacks(easy, t);
  return Error();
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

Result<HttpResponse> HttpSend(const HttpRequest& req, BodyConsumer* consumer) {
  SharedClient& c = Client();
  if (!c.ok()) return Error::Msg("cannot initialise libcurl");
  CURL* easy = c.easy();
  // Reset keeps the connection and DNS caches; only options are cleared.
  curl_easy_reset(easy);
  c.errbuf()[0] = '\0';

  std::string url = ComposeURL(*req.url, /*for_request=*/true);
  curl_slist* headers = nullptr;
  // libcurl would send "Expect: 100-continue" for bodies over 1 KiB and wait
  // for a 100 that many servers never send.
  headers = curl_slist_append(headers, "Expect:");
  // libcurl copies each line.
  auto add = [&headers](std::string_view name, std::string_view value) {
    std::string line(name);
    line.append(": ").append(value);
    headers = curl_slist_append(headers, line.c_str());
  };
  if (req.post && !req.content_type.empty()) add("Content-Type", req.content_type);
  if (!req.authorization.empty()) add("Authorization", req.authorization);

  Transfer t;
  t.consumer = consumer;
  if (Error e = Configure(easy, req, url, headers, &t, c.errbuf()); !e.ok()) {
    curl_slist_free_all(headers);
    return e;
  }
  bool https = req.url->scheme.size() == 5 && (req.url->scheme[4] | 0x20) == 's';
  CURLcode code = CURLE_OK;
  Ending ending = RunTransfer(c.multi(), t, https, req.cancel_fd, req.progress, &code);
  curl_slist_free_all(headers);
  // The handle must not keep pointers into this frame.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

  switch (ending) {
    case Ending::kCancelled:
      return Error::Msg("interrupted");
    case Ending::kHandshakeTimeout:
      return Error::Msg("TLS handshake timeout");
    case Ending::kStalled: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "no data from the server for %ld ms", SharedHttpLimits().stall_ms);
      return Error::Msg(buf);
    }
    case Ending::kMultiError:
      return Error::Msg("libcurl multi interface failed");
    case Ending::kDone:
      break;
  }
  const bool complete = code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.stopped);
  Error reason;
  if (!complete) reason = Error::Msg(c.errbuf()[0] != '\0' ? c.errbuf() : curl_easy_strerror(code));
  if (!t.final_headers) return complete ? Error::Msg("no response") : reason;
  return HttpResponse{t.status, std::move(t.location), std::move(reason)};
}

}  // namespace tovrenna

#include "rpc/redirect.h"

#include <cstdio>
#include <string>
#include <utility>

#include "http/url.h"

namespace tovrenna {
namespace {

// Servers put raw spaces and UTF-8 into Location more often than the grammar
// allows; escaping those bytes is what browsers do too. Control characters
// stay and make the parse fail.
std::string EscapeLocation(std::string_view loc) {
  std::string out;
  for (char ch : loc) {
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || c >= 0x80) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out.append(buf);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// The target a redirect's Location names, seen from `current`.
Result<ParsedURL> NextTarget(const ParsedURL& current, std::string_view location) {
  Result<ParsedURL> loc = ParseURL(EscapeLocation(location));
  if (!loc.ok()) return Error::Wrap("invalid redirect location", loc.error());
  Result<ParsedURL> next = ResolveReference(current, loc.value());
  if (!next.ok()) return Error::Wrap("invalid redirect location", next.error());
  // The call's credentials were settled from the server URL; a redirect's
  // own user-info is not sent.
  next.value().has_userinfo = false;
  next.value().userinfo.clear();
  if (Error e = CheckTarget(next.value(), "redirect: "); !e.ok()) return e;
  return next;
}

}  // namespace

Result<HttpResponse> ExchangeFollowingRedirects(const ServerURL& server, std::string_view data, int cancel_fd,
                                                BodyConsumer* consumer, TransferProgress* progress) {
  const std::string original_host = HostName(server.url);
  const ParsedURL* url = &server.url;
  ParsedURL hop;  // the current target once the server redirected
  std::string_view authorization = server.authorization;
  bool post = true;
  for (int redirects = 0;; ++redirects) {
    HttpRequest req;
    req.url = url;
    req.post = post;
    req.body = post ? data : std::string_view();
    req.content_type = "application/json";
    req.authorization = authorization;
    req.cancel_fd = cancel_fd;
    req.progress = progress;
    Result<HttpResponse> r = HttpSend(req, consumer);
    if (!r.ok() || !Redirects(r.value().status, r.value().location)) return r;

    if (redirects == kMaxRedirects) {
      return Error::Msg("stopped after " + std::to_string(kMaxRedirects) + " redirects");
    }
    Result<ParsedURL> next = NextTarget(*url, r.value().location);
    if (!next.ok()) return next.error();
    // Once the chain leaves the original host and its subdomains, the
    // credentials stay behind for good.
    if (!IsSameHostOrSubdomain(original_host, HostName(next.value()))) authorization = {};
    const long status = r.value().status;
    if (status == 301 || status == 302 || status == 303) post = false;
    hop = std::move(next.value());
    url = &hop;
  }
}

}  // namespace tovrenna

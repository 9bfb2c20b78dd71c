#include "rpc/client.h"

#include <cstdio>
#include <utility>

#include "base/ascii.h"
#include "http/client.h"
#include "http/url.h"
#include "json/writer.h"
#include "rpc/reply_reader.h"

namespace tovrenna {

rpcAuth currentAuth;

namespace {

constexpr int kMaxRedirects = 10;

constexpr std::string_view kAuthMessage =
    "RPC server requires authentication (HTTP 401). Pass --rpc-user and --rpc-pass, or set "
    "TOVRENNA_RPC_USER / TOVRENNA_RPC_PASS env vars.";

bool IsHttpScheme(const ParsedURL& u) {
  return AsciiEqualsLower(u.scheme, "http") || AsciiEqualsLower(u.scheme, "https");
}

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

std::string UserinfoAuthorization(const ParsedURL& u) {
  std::string_view ui = u.userinfo;
  size_t colon = ui.find(':');
  std::string user = PercentDecode(ui.substr(0, colon));
  std::string pass = colon == std::string_view::npos ? std::string() : PercentDecode(ui.substr(colon + 1));
  return BasicAuthorization(user, pass);
}

// What must hold for a URL before anything is sent to it.
Error CheckTarget(const ParsedURL& u, std::string_view what) {
  if (!IsHttpScheme(u)) {
    return Error::Msg(std::string(what) + "unsupported protocol scheme \"" + u.scheme + "\"");
  }
  if (!u.has_authority || u.host.empty()) return Error::Msg(std::string(what) + "no host in URL");
  return Error();
}

}  // namespace

Result<JsonDocument> callRPC(std::string_view rpcURL, std::string_view method,
                             const std::vector<JsonValue>* params, int cancel_fd) {
  JsonMember members[] = {
      {"id", JsonValue::Int(1)},
      {"jsonrpc", JsonValue::String("1.0")},
      {"method", JsonValue::String(method)},
      {"params", params != nullptr ? JsonValue::Array(*params) : JsonValue::EmptyArray()},
  };
  std::string data;
  if (Error e = WriteJson(JsonValue::Object(members), &data); !e.ok()) {
    return Error::Wrap("marshal request", e);
  }

  Result<ParsedURL> parsed = ParseURL(rpcURL);
  if (!parsed.ok()) return Error::Wrap("new request", Error::Wrap("parse URL", parsed.error()));
  const std::string post_context = "HTTP POST to " + MaskURLPassword(rpcURL);
  ParsedURL current = std::move(parsed.value());
  if (Error e = CheckTarget(current, ""); !e.ok()) return Error::Wrap(post_context, e);

  std::string authorization;
  if (!currentAuth.user.empty() && !currentAuth.pass.empty()) {
    authorization = BasicAuthorization(currentAuth.user, currentAuth.pass);
  } else if (current.has_userinfo) {
    authorization = UserinfoAuthorization(current);
  }
  const std::string original_host = HostName(current);

  bool post = true;
  for (int redirects = 0;; ++redirects) {
    HttpRequest req;
    req.url = &current;
    req.post = post;
    req.body = post ? std::string_view(data) : std::string_view();
    req.authorization = authorization;
    req.cancel_fd = cancel_fd;
    ReplyReader reader;
    Result<HttpResponse> sent = HttpSend(req, &reader);
    if (!sent.ok()) return Error::Wrap(post_context, sent.error());
    const HttpResponse& r = sent.value();

    if (Redirects(r.status, r.location)) {
      if (redirects == kMaxRedirects) {
        return Error::Wrap(post_context, Error::Msg("stopped after 10 redirects"));
      }
      Result<ParsedURL> loc = ParseURL(EscapeLocation(r.location));
      if (!loc.ok()) {
        return Error::Wrap(post_context, Error::Wrap("invalid redirect location", loc.error()));
      }
      Result<ParsedURL> resolved = ResolveReference(current, loc.value());
      if (!resolved.ok()) {
        return Error::Wrap(post_context, Error::Wrap("invalid redirect location", resolved.error()));
      }
      ParsedURL next = std::move(resolved.value());
      // The call's credentials were settled from the server URL; a
      // redirect's own user-info is not sent.
      next.has_userinfo = false;
      next.userinfo.clear();
      if (Error e = CheckTarget(next, "redirect: "); !e.ok()) return Error::Wrap(post_context, e);
      // Once the chain leaves the original host and its subdomains, the
      // credentials stay behind for good.
      if (!IsSameHostOrSubdomain(original_host, HostName(next))) authorization.clear();
      if (r.status == 301 || r.status == 302 || r.status == 303) post = false;
      current = std::move(next);
      continue;
    }

    if (r.status == 401) return Error::Msg(std::string(kAuthMessage));
    return reader.Finish(r);
  }
}

}  // namespace tovrenna

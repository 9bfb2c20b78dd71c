#include "rpc/server_url.h"

#include <utility>

#include "base/ascii.h"
#include "http/client.h"
#include "rpc/client.h"

namespace tovrenna {
namespace {

std::string UserinfoAuthorization(const ParsedURL& u) {
  std::string_view ui = u.userinfo;
  size_t colon = ui.find(':');
  std::string user = PercentDecode(ui.substr(0, colon));
  std::string pass = colon == std::string_view::npos ? std::string() : PercentDecode(ui.substr(colon + 1));
  return BasicAuthorization(user, pass);
}

}  // namespace

Error CheckTarget(const ParsedURL& u, std::string_view what) {
  if (!AsciiEqualsLower(u.scheme, "http") && !AsciiEqualsLower(u.scheme, "https")) {
    return Error::Msg(std::string(what) + "unsupported protocol scheme \"" + u.scheme + "\"");
  }
  if (!u.has_authority || u.host.empty()) return Error::Msg(std::string(what) + "no host in URL");
  return Error();
}

Result<ServerURL> ParseServerURL(std::string_view rpcURL) {
  Result<ParsedURL> parsed = ParseURL(rpcURL);
  if (!parsed.ok()) return Error::Wrap("new request", Error::Wrap("parse URL", parsed.error()));
  ServerURL s{std::move(parsed.value()), MaskURLPassword(rpcURL), std::string()};
  if (Error e = CheckTarget(s.url, ""); !e.ok()) return Error::Wrap("HTTP POST to " + s.shown, e);
  if (!currentAuth.user.empty() && !currentAuth.pass.empty()) {
    s.authorization = BasicAuthorization(currentAuth.user, currentAuth.pass);
  } else if (s.url.has_userinfo) {
    s.authorization = UserinfoAuthorization(s.url);
  }
  return s;
}

}  // namespace tovrenna

// Which proxy, if any, a request goes through. The HTTP client decides this
// itself instead of leaving it to libcurl, which reads only the lower-case
// http_proxy, has its own NO_PROXY dialect and would proxy loopback.
#ifndef TOVRENNA_HTTP_PROXY_H_
#define TOVRENNA_HTTP_PROXY_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "http/url.h"

namespace tovrenna {

/// The proxy variables; an empty string means unset.
struct ProxyEnv {
  std::string http_proxy;   // HTTP_PROXY, else http_proxy
  std::string https_proxy;  // HTTPS_PROXY, else https_proxy
  std::string no_proxy;     // NO_PROXY, else no_proxy
};

/// Reads the variables afresh; the upper-case name wins when both are set
/// and non-empty.
ProxyEnv ReadProxyEnv();

/// The outcome for one request.
struct ProxyChoice {
  bool direct = true;
  std::string url;  // "scheme://host:port", never with credentials
  bool has_credentials = false;
  std::string user;  // percent-decoded
  std::string pass;
};

/// Decides for `target` (scheme http or https, any case): localhost and
/// loopback addresses are always direct; otherwise HTTP_PROXY serves http and
/// HTTPS_PROXY serves https, unless NO_PROXY matches. A proxy value without
/// "://" is taken as http://value; a missing port is the scheme's default
/// (80, 443, 1080 for socks). Fails with "invalid proxy URL \"%s\": %s"
/// (password masked) when the chosen variable is not a usable URL.
Result<ProxyChoice> ChooseProxy(const ParsedURL& target, const ProxyEnv& env);

/// True when the NO_PROXY list `list` exempts `host` (as HostName gives it)
/// on `port` (decimal). Entries are separated by commas: "*" matches all; an
/// IP address or CIDR block matches addresses; a name matches itself and its
/// subdomains ("example.com", ".example.com" and "*.example.com" alike); an
/// entry with ":port" matches only that port.
bool NoProxyMatches(std::string_view list, std::string_view host, std::string_view port);

}  // namespace tovrenna

#endif  // TOVRENNA_HTTP_PROXY_H_

// What the client reads from a URL beyond its grammar: the host as names
// compare, loopback and same-site tests, the masked text and decoded
// credentials.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <uriparser/Uri.h>

#include <cstdint>
#include <cstring>

#include "base/ascii.h"
#include "http/url.h"
#include "http/url_syntax.h"

namespace tovrenna {

std::string HostName(const ParsedURL& u) {
  std::string_view h = u.host;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return AsciiLower(h);
}

bool IsLoopbackHost(std::string_view host) {
  std::string h = AsciiLower(host);
  if (h == "localhost" || h == "localhost.") return true;
  in_addr a4;
  // inet_aton, not inet_pton: resolvers take "127.1" and "0x7f.1" as IPv4 too.
  if (inet_aton(h.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6;
  if (inet_pton(AF_INET6, h.c_str(), &a6) == 1) {
    static const uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(a6.s6_addr, kLoopback, 16) == 0) return true;
    return std::memcmp(a6.s6_addr, kMapped, 12) == 0 && a6.s6_addr[12] == 127;
  }
  return false;
}

bool IsSameHostOrSubdomain(std::string_view original, std::string_view host) {
  if (host == original) return true;
  // Addresses have no subdomains: an address matches only itself.
  auto is_address = [](std::string_view h) {
    in_addr a4;
    return h.find(':') != std::string_view::npos || inet_pton(AF_INET, std::string(h).c_str(), &a4) == 1;
  };
  if (original.empty() || is_address(original) || is_address(host)) return false;
  return host.size() > original.size() + 1 && host.ends_with(original) &&
         host[host.size() - original.size() - 1] == '.';
}

std::string PercentDecode(std::string_view s) {
  std::string out(s);
  // uriparser decodes up to the terminating NUL and leaves malformed
  // escapes as they are.
  const char* end = uriUnescapeInPlaceExA(out.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

URLPasswordSpan FindURLPassword(std::string_view url) {
  // Works on the raw text, so that also a URL that failed to parse is masked.
  url_syntax::AuthoritySpan a = url_syntax::FindAuthority(url);
  if (!a.present) {
    // "user:pass@host:port" without a scheme parses as scheme "user", but an
    // operator meant credentials: mask them as well.
    a.begin = 0;
    a.end = url.find_first_of("/?#");
    if (a.end == std::string_view::npos) a.end = url.size();
  }
  size_t at = url.substr(a.begin, a.end - a.begin).rfind('@');
  if (at == std::string_view::npos) return {};
  at += a.begin;
  size_t colon = url.substr(a.begin, at - a.begin).find(':');
  if (colon == std::string_view::npos) return {};
  const size_t pos = a.begin + colon + 1;
  return URLPasswordSpan{pos, at - pos};
}

std::string MaskURLPassword(std::string_view url) {
  const URLPasswordSpan p = FindURLPassword(url);
  if (p.size == 0) return std::string(url);
  std::string out(url.substr(0, p.pos));
  out.append("***").append(url.substr(p.pos + p.size));
  return out;
}

}  // namespace tovrenna

/*
 * Picks the proxy for one request from environment variables and splits its URL into an address
 * and decoded credentials. ReadProxyEnv takes a snapshot of the variables; ChooseProxy then tests
 * in a fixed order: loopback host, no value for the scheme, exemption by the no_proxy list, and
 * only after that the proxy URL itself. A malformed proxy URL therefore fails just the requests
 * that would have used it. NoProxyMatches splits the list and has entries compared as an address
 * block, a single address or a domain suffix.
 */
#include "http/proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/ascii.h"
#include "base/env.h"

namespace tovrenna {
namespace {

std::string Getenv2(const char* upper, const char* lower) {
  std::string_view v = GetEnv(upper);
  return std::string(v.empty() ? GetEnv(lower) : v);
}

// An address as 16 bytes (IPv4 in the low 4 with `bits` 32) for prefix matching.
struct Addr {
  uint8_t b[16] = {};
  int bits = 0;  // 32 or 128; 0 when not an address
};

// Text that inet_pton refuses, such as a host name, leaves bits at 0. The bytes are in network
// order, most significant first, which PrefixMatches relies on.
Addr ParseAddr(std::string_view s) {
  Addr a;
  std::string text(s);
  in_addr a4;
  in6_addr a6;
  if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
    std::memcpy(a.b, &a4, 4);
    a.bits = 32;
  } else if (inet_pton(AF_INET6, text.c_str(), &a6) == 1) {
    std::memcpy(a.b, &a6, 16);
    a.bits = 128;
  }
  return a;
}

bool PrefixMatches(const Addr& net, int prefix, const Addr& host) {
  if (net.bits == 0 || net.bits != host.bits || prefix < 0 || prefix > net.bits) return false;
  int full = prefix / 8;
  if (std::memcmp(net.b, host.b, full) != 0) return false;
  int rest = prefix % 8;
  // A /128 prefix has full at 16, so going on would read past the array.
  if (rest == 0) return true;
  uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (net.b[full] & mask) == (host.b[full] & mask);
}

// "00080" and "80" are the same port.
std::string_view StripZeros(std::string_view port) {
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  return port;
}

// The entry must be non-empty, trimmed and lower-case, as NoProxyMatches passes it; host is
// compared as given.
bool EntryMatches(std::string_view entry, std::string_view host, const Addr& host_addr,
                  std::string_view port) {
  if (size_t slash = entry.find('/'); slash != std::string_view::npos) {
    int prefix = -1;
    std::string_view bits = entry.substr(slash + 1);
    auto [p, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
    if (ec != std::errc() || p != bits.data() + bits.size()) return false;
    return PrefixMatches(ParseAddr(entry.substr(0, slash)), prefix, host_addr);
  }
  std::string_view name = entry;
  std::string_view want_port;
  if (entry.front() == '[') {
    size_t close = entry.find(']');
    if (close == std::string_view::npos) return false;
    name = entry.substr(1, close - 1);
    std::string_view rest = entry.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      want_port = rest.substr(1);
    }
  } else if (size_t colon = entry.find(':');
             colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    // Exactly one colon sets off a port, as in "example.com:8080"; a bare IPv6 address such as
    // "fe80::1" has more and stays whole.
    name = entry.substr(0, colon);
    want_port = entry.substr(colon + 1);
  }
  if (!want_port.empty() && StripZeros(want_port) != StripZeros(port)) return false;
  Addr entry_addr = ParseAddr(name);
  if (entry_addr.bits != 0) return PrefixMatches(entry_addr, entry_addr.bits, host_addr);
  if (name.starts_with("*.")) name.remove_prefix(2);
  if (name.starts_with(".")) name.remove_prefix(1);
  // An entry of "." or "*." ends up empty here; as a suffix it would match any host written with a
  // trailing dot.
  if (name.empty()) return false;
  if (host == name) return true;
  // Requiring the dot keeps "example.com" from matching "notexample.com".
  return host.size() > name.size() && host.ends_with(name) &&
         host[host.size() - name.size() - 1] == '.';
}

}  // namespace

ProxyEnv ReadProxyEnv() {
  ProxyEnv env;
  // Run as a CGI script, HTTP_PROXY may come from a request's Proxy: header,
  // which would let any client of the web server pick our proxy.
  const bool cgi = EnvIsSet("REQUEST_METHOD");
  env.http_proxy = cgi ? Getenv2("http_proxy", "http_proxy") : Getenv2("HTTP_PROXY", "http_proxy");
  env.https_proxy = Getenv2("HTTPS_PROXY", "https_proxy");
  env.no_proxy = Getenv2("NO_PROXY", "no_proxy");
  return env;
}

bool NoProxyMatches(std::string_view list, std::string_view host, std::string_view port) {
  Addr host_addr = ParseAddr(host);
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string entry = AsciiLower(TrimBlanks(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    // Besides skipping the gap in "a,,b", this keeps entry.front() in EntryMatches valid.
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (EntryMatches(entry, host, host_addr, port)) return true;
  }
  return false;
}

Result<ProxyChoice> ChooseProxy(const ParsedURL& target, const ProxyEnv& env) {
  ProxyChoice choice;
  std::string host = HostName(target);
  if (IsLoopbackHost(host)) return choice;
  bool https = AsciiEqualsLower(target.scheme, "https");
  std::string_view value = TrimBlanks(https ? env.https_proxy : env.http_proxy);
  if (value.empty()) return choice;
  // The default is filled in so that an entry such as "example.com:443" also matches an https URL
  // that names no port.
  std::string port = target.port.empty() ? (https ? "443" : "80") : target.port;
  if (NoProxyMatches(env.no_proxy, host, port)) return choice;

  std::string text(value);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto fail = [&text](std::string_view why) {
    return Error::Msg("invalid proxy URL \"" + MaskURLPassword(text) + "\": " + std::string(why));
  };
  Result<ParsedURL> parsed = ParseURL(text);
  if (!parsed.ok()) return fail(parsed.error().text());
  const ParsedURL& p = parsed.value();
  std::string scheme = AsciiLower(p.scheme);
  std::string default_port;
  if (scheme == "http") {
    default_port = "80";
  } else if (scheme == "https") {
    default_port = "443";
  } else if (scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" || scheme == "socks5h") {
    default_port = "1080";
  } else {
    return fail("unsupported proxy scheme \"" + p.scheme + "\"");
  }
  if (p.host.empty()) return fail("no host");
  choice.direct = false;
  // libcurl would default an http proxy to port 1080; URLs mean 80.
  choice.url = scheme + "://" + p.host + ":" + (p.port.empty() ? default_port : p.port);
  if (p.has_userinfo) {
    choice.has_credentials = true;
    std::string_view ui = p.userinfo;
    size_t colon = ui.find(':');
    // Splitting comes before decoding, so an encoded colon stays in the user name: "a%3Ab:c" gives
    // "a:b" and "c". Without a colon the whole text is the user.
    choice.user = PercentDecode(ui.substr(0, colon));
    if (colon != std::string_view::npos) choice.pass = PercentDecode(ui.substr(colon + 1));
  }
  return choice;
}

}  // namespace tovrenna

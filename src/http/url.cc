#include "http/url.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/ascii.h"

namespace tovrenna {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
bool IsUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool IsSubDelim(char c) { return c != '\0' && std::strchr("!$&'()*+,;=", c) != nullptr; }
// '%' is accepted here because every escape was checked before components are.
bool IsRegNameChar(char c) { return IsUnreserved(c) || IsSubDelim(c) || c == '%'; }
bool IsUserinfoChar(char c) { return IsRegNameChar(c) || c == ':'; }
bool IsPchar(char c) { return IsUserinfoChar(c) || c == '@'; }
bool IsPathChar(char c) { return IsPchar(c) || c == '/'; }
bool IsQueryChar(char c) { return IsPathChar(c) || c == '?'; }



Error BadChar(std::string_view text, size_t at) {
  // The character alone, never its neighbourhood: it may sit in a password.
  char buf[80];
  unsigned char c = static_cast<unsigned char>(text[at]);
  if (c == ' ') {
    std::snprintf(buf, sizeof buf, "invalid space at offset %zu", at);
  } else if (c < 0x20 || c == 0x7f) {
    std::snprintf(buf, sizeof buf, "invalid control character 0x%02x at offset %zu", c, at);
  } else if (c >= 0x80) {
    std::snprintf(buf, sizeof buf, "invalid non-ASCII byte 0x%02x at offset %zu", c, at);
  } else {
    std::snprintf(buf, sizeof buf, "invalid character '%c' at offset %zu", c, at);
  }
  return Error::Msg(buf);
}

// Checks that text[begin, end) holds only characters `ok` allows.
template <typename Pred>
Error CheckChars(std::string_view text, size_t begin, size_t end, Pred ok) {
  for (size_t i = begin; i < end; ++i) {
    if (!ok(text[i])) return BadChar(text, i);
  }
  return Error();
}

Error CheckHost(std::string_view text, size_t begin, size_t end) {
  std::string_view host = text.substr(begin, end - begin);
  if (host.empty() || host[0] != '[') return CheckChars(text, begin, end, IsRegNameChar);
  if (host.back() != ']') return Error::Msg("missing ']' in host");
  std::string_view inner = host.substr(1, host.size() - 2);
  if (!inner.empty() && (inner[0] == 'v' || inner[0] == 'V')) {
    // IPvFuture: syntax only; no client supports one anyway.
    size_t dot = inner.find('.');
    if (dot == std::string_view::npos || dot == 1 || dot + 1 == inner.size()) {
      return Error::Msg("invalid IP literal in host");
    }
    for (size_t i = 1; i < dot; ++i) {
      if (!IsHex(inner[i])) return Error::Msg("invalid IP literal in host");
    }
    return CheckChars(text, begin + 2 + dot, end - 1, IsUserinfoChar);
  }
  // RFC 6874 zone identifiers: "%25" then unreserved or escaped characters.
  size_t zone = inner.find("%25");
  std::string addr(inner.substr(0, zone));
  in6_addr a6;
  if (inet_pton(AF_INET6, addr.c_str(), &a6) != 1) return Error::Msg("invalid IPv6 address in host");
  if (zone != std::string_view::npos) {
    if (zone + 3 == inner.size()) return Error::Msg("empty IPv6 zone in host");
    return CheckChars(text, begin + 1 + zone + 3, end - 1,
                      [](char c) { return IsUnreserved(c) || c == '%'; });
  }
  return Error();
}

Error ParseAuthority(std::string_view text, size_t begin, size_t end, ParsedURL* u) {
  size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
  size_t host_begin = begin;
  if (at != std::string_view::npos && at >= begin && at < end) {
    if (Error e = CheckChars(text, begin, at, IsUserinfoChar); !e.ok()) return e;
    u->has_userinfo = true;
    u->userinfo = std::string(text.substr(begin, at - begin));
    host_begin = at + 1;
  }
  // The port starts at the last colon that is not inside an IP literal.
  size_t host_end = end;
  size_t bracket = text.find(']', host_begin);
  if (host_begin < end && text[host_begin] == '[' && (bracket == std::string_view::npos || bracket >= end)) {
    return Error::Msg("missing ']' in host");
  }
  size_t colon_from = (bracket != std::string_view::npos && bracket < end) ? bracket : host_begin;
  size_t colon = text.find(':', colon_from);
  if (colon != std::string_view::npos && colon < end) {
    host_end = colon;
    std::string_view port = text.substr(colon + 1, end - colon - 1);
    for (char c : port) {
      if (!IsDigit(c)) return Error::Msg("invalid port after host");
    }
    if (!port.empty()) {
      unsigned value = 0;
      auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      if (ec != std::errc() || value > 65535) return Error::Msg("port out of range (0 to 65535)");
    }
    u->has_port = true;
    u->port = std::string(port);
  }
  if (Error e = CheckHost(text, host_begin, host_end); !e.ok()) return e;
  u->host = std::string(text.substr(host_begin, host_end - host_begin));
  return Error();
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      size_t slash = out.rfind('/');
      out.resize(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

// RFC 3986 section 5.2.3.
std::string MergePaths(const ParsedURL& base, const std::string& ref_path) {
  if (base.has_authority && base.path.empty()) return "/" + ref_path;
  size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return ref_path;
  return base.path.substr(0, slash + 1) + ref_path;
}

}  // namespace

Result<ParsedURL> ParseURL(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7f) return BadChar(text, i);
    if (c == '%' && (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2]))) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "invalid percent-escape at offset %zu", i);
      return Error::Msg(buf);
    }
  }
  ParsedURL u;
  size_t pos = 0;
  if (!text.empty() && IsAlpha(text[0])) {
    size_t i = 1;
    while (i < text.size() && (IsAlpha(text[i]) || IsDigit(text[i]) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.')) {
      ++i;
    }
    if (i < text.size() && text[i] == ':') {
      u.has_scheme = true;
      u.scheme = std::string(text.substr(0, i));
      pos = i + 1;
    }
  }
  if (text.substr(pos).starts_with("//")) {
    size_t begin = pos + 2;
    size_t end = text.find_first_of("/?#", begin);
    if (end == std::string_view::npos) end = text.size();
    u.has_authority = true;
    if (Error e = ParseAuthority(text, begin, end, &u); !e.ok()) return e;
    pos = end;
  }
  size_t path_end = text.find_first_of("?#", pos);
  if (path_end == std::string_view::npos) path_end = text.size();
  if (Error e = CheckChars(text, pos, path_end, IsPathChar); !e.ok()) return e;
  u.path = std::string(text.substr(pos, path_end - pos));
  if (!u.has_scheme && !u.has_authority) {
    std::string_view first = std::string_view(u.path).substr(0, u.path.find('/'));
    if (first.find(':') != std::string_view::npos) {
      return Error::Msg("missing scheme: a relative URL may not have a colon in its first path segment");
    }
  }
  pos = path_end;
  if (pos < text.size() && text[pos] == '?') {
    size_t end = text.find('#', pos);
    if (end == std::string_view::npos) end = text.size();
    if (Error e = CheckChars(text, pos + 1, end, IsQueryChar); !e.ok()) return e;
    u.has_query = true;
    u.query = std::string(text.substr(pos + 1, end - pos - 1));
    pos = end;
  }
  if (pos < text.size() && text[pos] == '#') {
    if (Error e = CheckChars(text, pos + 1, text.size(), IsQueryChar); !e.ok()) return e;
    u.has_fragment = true;
    u.fragment = std::string(text.substr(pos + 1));
  }
  return u;
}

std::string ComposeURL(const ParsedURL& u, bool for_request) {
  std::string out;
  if (u.has_scheme) out.append(u.scheme).append(":");
  if (u.has_authority) {
    out.append("//");
    if (u.has_userinfo && !for_request) out.append(u.userinfo).append("@");
    out.append(u.host);
    // An empty port means the default; a request needs no bare colon.
    if (u.has_port && !(for_request && u.port.empty())) out.append(":").append(u.port);
  }
  out.append(u.path);
  if (u.has_query) out.append("?").append(u.query);
  if (u.has_fragment && !for_request) out.append("#").append(u.fragment);
  return out;
}

ParsedURL ResolveReference(const ParsedURL& base, const ParsedURL& ref) {
  ParsedURL t;
  auto copy_authority = [&t](const ParsedURL& from) {
    t.has_authority = from.has_authority;
    t.has_userinfo = from.has_userinfo;
    t.userinfo = from.userinfo;
    t.host = from.host;
    t.has_port = from.has_port;
    t.port = from.port;
  };
  auto copy_query = [&t](const ParsedURL& from) {
    t.has_query = from.has_query;
    t.query = from.query;
  };
  if (ref.has_scheme) {
    t.has_scheme = true;
    t.scheme = ref.scheme;
    copy_authority(ref);
    t.path = RemoveDotSegments(ref.path);
    copy_query(ref);
  } else {
    if (ref.has_authority) {
      copy_authority(ref);
      t.path = RemoveDotSegments(ref.path);
      copy_query(ref);
    } else {
      if (ref.path.empty()) {
        t.path = base.path;
        copy_query(ref.has_query ? ref : base);
      } else {
        t.path = RemoveDotSegments(ref.path[0] == '/' ? ref.path : MergePaths(base, ref.path));
        copy_query(ref);
      }
      copy_authority(base);
    }
    t.has_scheme = base.has_scheme;
    t.scheme = base.scheme;
  }
  t.has_fragment = ref.has_fragment;
  t.fragment = ref.fragment;
  return t;
}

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
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2])) {
      out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string MaskURLPassword(std::string_view url) {
  // Works on the raw text, so that also a URL that failed to parse is masked.
  size_t start = 0;
  if (!url.empty() && IsAlpha(url[0])) {
    size_t i = 1;
    while (i < url.size() && (IsAlpha(url[i]) || IsDigit(url[i]) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.')) {
      ++i;
    }
    if (i < url.size() && url[i] == ':') start = i + 1;
  }
  if (url.substr(start).starts_with("//")) {
    start += 2;
  } else {
    // "user:pass@host:port" without a scheme parses as scheme "user", but an
    // operator meant credentials: mask them as well.
    start = 0;
  }
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  at += start;
  size_t colon = url.substr(start, at - start).find(':');
  if (colon == std::string_view::npos || start + colon + 1 == at) return std::string(url);
  std::string out(url.substr(0, start + colon + 1));
  out.append("***").append(url.substr(at));
  return out;
}

}  // namespace tovrenna

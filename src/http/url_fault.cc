// Naming what is wrong with a text uriparser refused. The parser reports
// only where it stopped; the operator is told what is wrong there in the
// program's own words. Within the authority the parts are named in a fixed
// order (user-info, brackets, port, host), whichever of them the parser
// happened to trip over.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "http/url_syntax.h"

namespace tovrenna {
namespace url_syntax {
namespace {

// The first character of text[begin, end) that `ok` refuses, as an error.
template <typename Pred>
Error FirstBadChar(std::string_view text, size_t begin, size_t end, Pred ok) {
  for (size_t i = begin; i < end; ++i) {
    if (!ok(text[i])) return BadChar(text, i);
  }
  return Error();
}

Error IPvFutureFault(std::string_view text, size_t begin, size_t end) {
  std::string_view inner = text.substr(begin, end - begin);
  size_t dot = inner.find('.');
  if (dot == std::string_view::npos || dot == 1 || dot + 1 == inner.size()) {
    return Error::Msg("invalid IP literal in host");
  }
  for (size_t i = 1; i < dot; ++i) {
    if (!IsHex(inner[i])) return Error::Msg("invalid IP literal in host");
  }
  return FirstBadChar(text, begin + dot + 1, end, [](char c) { return IsUnreserved(c) || IsSubDelim(c) || c == ':'; });
}

Error AuthorityFault(std::string_view text, const AuthoritySpan& a) {
  size_t host_begin = a.begin;
  size_t at = text.substr(a.begin, a.end - a.begin).rfind('@');
  if (at != std::string_view::npos) {
    at += a.begin;
    if (Error e = FirstBadChar(text, a.begin, at, IsUserinfoChar); !e.ok()) return e;
    host_begin = at + 1;
  }
  // The port starts at the first colon after the host, past an IP literal.
  const bool literal = host_begin < a.end && text[host_begin] == '[';
  size_t bracket = text.substr(0, a.end).find(']', host_begin);
  if (literal && bracket == std::string_view::npos) return Error::Msg("missing ']' in host");
  size_t colon = text.substr(0, a.end).find(':', bracket != std::string_view::npos ? bracket : host_begin);
  size_t host_end = a.end;
  if (colon != std::string_view::npos) {
    host_end = colon;
    if (Error e = PortFault(text.substr(colon + 1, a.end - colon - 1)); !e.ok()) return e;
  }
  if (!literal) return FirstBadChar(text, host_begin, host_end, IsRegNameChar);
  if (text[host_end - 1] != ']') return Error::Msg("missing ']' in host");
  if (host_end - host_begin > 2 && (text[host_begin + 1] | 0x20) == 'v') {
    return IPvFutureFault(text, host_begin + 1, host_end - 1);
  }
  return IPv6LiteralFault(text, host_begin + 1, host_end - 1);
}

}  // namespace

Error BadChar(std::string_view text, size_t at) {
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

Error BadEscape(size_t at) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "invalid percent-escape at offset %zu", at);
  return Error::Msg(buf);
}

Error PortFault(std::string_view port) {
  for (char c : port) {
    if (!IsDigit(c)) return Error::Msg("invalid port after host");
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  (void)end;
  if (!port.empty() && (ec != std::errc() || value > 65535)) return Error::Msg("port out of range (0 to 65535)");
  return Error();
}

Error IPv6LiteralFault(std::string_view text, size_t begin, size_t end) {
  std::string_view inner = text.substr(begin, end - begin);
  size_t zone = inner.find("%25");
  std::string addr(inner.substr(0, zone));
  in6_addr a6;
  if (inet_pton(AF_INET6, addr.c_str(), &a6) != 1) return Error::Msg("invalid IPv6 address in host");
  if (zone == std::string_view::npos) return Error();
  if (zone + 3 == inner.size()) return Error::Msg("empty IPv6 zone in host");
  for (size_t i = begin + zone + 3; i < end; ++i) {
    if (IsBadEscape(text, i)) return BadEscape(i);
    if (!IsUnreserved(text[i]) && text[i] != '%') return BadChar(text, i);
  }
  return Error();
}

Error NameFault(std::string_view text, size_t pos) {
  // Bytes that no URL holds, and malformed escapes, are named first,
  // wherever they stand.
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7f) return BadChar(text, i);
    if (IsBadEscape(text, i)) return BadEscape(i);
  }
  // Then the authority's parts, even where the parser stopped later: it
  // does not check the port's range.
  AuthoritySpan a = FindAuthority(text);
  if (a.present) {
    if (Error e = AuthorityFault(text, a); !e.ok()) return e;
  } else if (pos < text.size() && text[pos] == ':' && SchemePrefix(text) == 0 &&
             text.substr(0, pos).find('/') == std::string_view::npos) {
    // Only a path without other faults is named by its colon.
    size_t path_end = std::min(text.find_first_of("?#"), text.size());
    auto path_char = [](char c) { return IsUserinfoChar(c) || c == '@' || c == '/'; };
    if (Error e = FirstBadChar(text, 0, path_end, path_char); !e.ok()) return e;
    return Error::Msg("missing scheme: a relative URL may not have a colon in its first path segment");
  }
  if (pos < text.size()) return BadChar(text, pos);
  return Error::Msg("incomplete URL");
}

}  // namespace url_syntax
}  // namespace tovrenna

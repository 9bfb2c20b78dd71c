// Parsing and reference resolution on uriparser, a strict RFC 3986 parser.
// What stays ours: zone identifiers in IPv6 literals (RFC 6874, which
// uriparser 0.9 does not know), the port range, and the texts that name a
// fault.
#include "http/url.h"

#include <uriparser/Uri.h>

#include <cstdint>

#include "http/url_syntax.h"

namespace tovrenna {

using url_syntax::FindAuthority;

namespace {

std::string_view RangeText(const UriTextRangeA& r) {
  if (r.first == nullptr) return {};
  return std::string_view(r.first, static_cast<size_t>(r.afterLast - r.first));
}

// Frees what uriparser allocated for a URI it filled in.
struct UriHolder {
  UriUriA uri{};
  bool filled = false;
  ~UriHolder() {
    if (filled) uriFreeUriMembersA(&uri);
  }
};

// A literal with a zone ("[fe80::1%25eth0]") is checked here and then shown
// to uriparser as an IPvFuture literal of the same length ("[v0.xxxxxxxxxx]"),
// so every offset stays what it is in the text. Returns the text to parse:
// `text` itself, or the copy in *stand_in.
std::string_view StandInForZone(std::string_view text, std::string* stand_in) {
  url_syntax::AuthoritySpan a = FindAuthority(text);
  if (!a.present) return text;
  size_t at = text.substr(a.begin, a.end - a.begin).rfind('@');
  size_t open = at == std::string_view::npos ? a.begin : a.begin + at + 1;
  if (open >= a.end || text[open] != '[') return text;
  size_t close = text.substr(0, a.end).find(']', open);
  if (close == std::string_view::npos) return text;  // the parser names that
  std::string_view inner = text.substr(open + 1, close - open - 1);
  if (inner.empty() || (inner[0] | 0x20) == 'v' || inner.find("%25") == std::string_view::npos) return text;
  // A bad one goes to the parser as it is, which refuses it; the fault is
  // then named in its turn among the others.
  if (!url_syntax::IPv6LiteralFault(text, open + 1, close).ok()) return text;
  // The checked literal holds at least "::%25" and one zone character.
  *stand_in = std::string(text);
  stand_in->replace(open + 1, inner.size(), "v0." + std::string(inner.size() - 3, 'x'));
  return std::string_view(*stand_in);
}

// Parses `text` with uriparser into *holder; a refusal is named.
Error ParseInto(std::string_view text, UriHolder* holder, std::string* stand_in, const char** base) {
  std::string_view input = StandInForZone(text, stand_in);
  // An empty view may have no data pointer; uriparser wants one.
  const char* first = input.empty() ? "" : input.data();
  const char* error_pos = nullptr;
  int rc = uriParseSingleUriExA(&holder->uri, first, first + input.size(), &error_pos);
  *base = first;
  holder->filled = rc == URI_SUCCESS;
  if (rc == URI_SUCCESS) return Error();
  if (rc != URI_ERROR_SYNTAX || error_pos == nullptr) return Error::Msg("cannot parse URL: out of memory");
  return url_syntax::NameFault(text, static_cast<size_t>(error_pos - first));
}

// True when the range lies in the `size` bytes from `base`. uriparser points
// an empty host at a constant of its own, not into the text.
bool Within(const UriTextRangeA& r, const char* base, size_t size) {
  // As addresses: the pointers need not point into one object.
  auto at = [](const char* p) { return reinterpret_cast<uintptr_t>(p); };
  return r.first != nullptr && at(r.first) >= at(base) && at(r.afterLast) <= at(base) + size;
}

std::string PathOf(const UriUriA& u) {
  std::string path;
  for (const UriPathSegmentA* s = u.pathHead; s != nullptr; s = s->next) {
    if (s != u.pathHead) path.push_back('/');
    path.append(RangeText(s->text));
  }
  // With a host, uriparser keeps the leading slash implicit.
  if (u.absolutePath || (u.hostText.first != nullptr && u.pathHead != nullptr)) path.insert(0, "/");
  return path;
}

void CopyCommon(const UriUriA& u, ParsedURL* out) {
  out->has_scheme = u.scheme.first != nullptr;
  out->scheme = std::string(RangeText(u.scheme));
  out->has_authority = u.hostText.first != nullptr;
  out->has_userinfo = u.userInfo.first != nullptr;
  out->userinfo = std::string(RangeText(u.userInfo));
  out->has_port = u.portText.first != nullptr;
  out->port = std::string(RangeText(u.portText));
  out->path = PathOf(u);
  out->has_query = u.query.first != nullptr;
  out->query = std::string(RangeText(u.query));
  out->has_fragment = u.fragment.first != nullptr;
  out->fragment = std::string(RangeText(u.fragment));
}

// The host as written, with the brackets of an IP literal (which uriparser
// leaves out) and a zone as it was before StandInForZone.
std::string HostAsWritten(const UriUriA& u, std::string_view text, const char* base) {
  if (!Within(u.hostText, base, text.size())) return std::string();
  size_t begin = static_cast<size_t>(u.hostText.first - base);
  size_t size = static_cast<size_t>(u.hostText.afterLast - u.hostText.first);
  if (u.hostData.ip6 != nullptr || u.hostData.ipFuture.first != nullptr) {
    --begin;
    size += 2;
  }
  return std::string(text.substr(begin, size));
}

}  // namespace

Result<ParsedURL> ParseURL(std::string_view text) {
  UriHolder h;
  std::string stand_in;
  const char* base = nullptr;
  if (Error e = ParseInto(text, &h, &stand_in, &base); !e.ok()) return e;
  ParsedURL u;
  CopyCommon(h.uri, &u);
  u.host = HostAsWritten(h.uri, text, base);
  if (Error e = url_syntax::PortFault(u.port); !e.ok()) return e;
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

Result<ParsedURL> ResolveReference(const ParsedURL& base, const ParsedURL& ref) {
  const std::string base_text = ComposeURL(base);
  const std::string ref_text = ComposeURL(ref);
  UriHolder b, r, t;
  std::string b_stand_in, r_stand_in;
  const char* b_base = nullptr;
  const char* r_base = nullptr;
  if (Error e = ParseInto(base_text, &b, &b_stand_in, &b_base); !e.ok()) return Error::Wrap("base URL", e);
  if (Error e = ParseInto(ref_text, &r, &r_stand_in, &r_base); !e.ok()) return e;
  int rc = uriAddBaseUriExA(&t.uri, &r.uri, &b.uri, URI_RESOLVE_STRICTLY);
  if (rc == URI_ERROR_ADDBASE_REL_BASE) return Error::Msg("base URL is not absolute");
  if (rc != URI_SUCCESS) return Error::Msg("cannot resolve URL: out of memory");
  t.filled = true;
  ParsedURL out;
  CopyCommon(t.uri, &out);
  // uriparser puts a "." segment in front of some resolved paths that start
  // with empty segments ("///b" becomes "/.///b"). Dot-segment removal (RFC
  // 3986 section 5.2.4) leaves no "." segment, so that one is uriparser's
  // addition: taken off, the path goes out as the RFC has it.
  const bool dots_removed = ref.has_scheme || ref.has_authority || !ref.path.empty();
  if (dots_removed && out.path.starts_with("/./")) out.path.erase(0, 2);
  // The authority is the reference's or the base's, taken over whole.
  if (Within(t.uri.hostText, r_base, ref_text.size())) {
    out.host = ref.host;
  } else if (Within(t.uri.hostText, b_base, base_text.size())) {
    out.host = base.host;
  }
  return out;
}

}  // namespace tovrenna

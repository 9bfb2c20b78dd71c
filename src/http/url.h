// URL handling for the RPC client: strict RFC 3986 parsing and reference
// resolution (for redirects) on uriparser, recomposition, password masking
// and the host predicates the HTTP client needs. Pure: no I/O, no libcurl.
#ifndef TOVRENNA_HTTP_URL_H_
#define TOVRENNA_HTTP_URL_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tovrenna {

/// The components of a URI reference (RFC 3986 section 3), as written: no
/// percent-decoding, no case folding. "Undefined" and "empty" differ for
/// scheme, authority, query and fragment, so each has a flag.
struct ParsedURL {
  bool has_scheme = false;
  std::string scheme;
  bool has_authority = false;
  bool has_userinfo = false;
  std::string userinfo;  // "user:pass", still percent-encoded
  std::string host;      // an IP literal keeps its brackets: "[::1]"
  bool has_port = false;  // a ":" after the host, even with no digits
  std::string port;       // digits only; may be empty
  std::string path;
  bool has_query = false;
  std::string query;     // without the "?"
  bool has_fragment = false;
  std::string fragment;  // without the "#"
};

/// Parses `text` as a URI reference by the grammar of RFC 3986 (absolute or
/// relative), with RFC 6874 zones in IPv6 literals. Fails with a short
/// reason ("invalid percent-escape at offset 7", ...) that never repeats the
/// password. A port above 65535 fails too.
Result<ParsedURL> ParseURL(std::string_view text);

/// Writes `u` back as text (RFC 3986 section 5.3). With `for_request`, the
/// user-info and the fragment are left out: what an HTTP client may pass on
/// without leaking credentials into a request line or a library's messages.
std::string ComposeURL(const ParsedURL& u, bool for_request = false);

/// Resolves `ref` against the absolute URL `base` (RFC 3986 section 5.2.2,
/// with dot-segment removal). Both come from ParseURL; fails only when
/// `base` has no scheme or memory runs out.
Result<ParsedURL> ResolveReference(const ParsedURL& base, const ParsedURL& ref);

/// The host lower-cased and without IP-literal brackets: "[::1]" -> "::1".
std::string HostName(const ParsedURL& u);

/// True for the host name localhost (any case, one trailing dot allowed) and
/// for loopback addresses: 127.0.0.0/8 in any form inet_aton accepts, ::1 and
/// ::ffff:127.x.y.z. `host` is as HostName gives it.
bool IsLoopbackHost(std::string_view host);

/// True when `host` equals `original` or is a subdomain of it (both as
/// HostName gives them). IP addresses match only themselves.
bool IsSameHostOrSubdomain(std::string_view original, std::string_view host);

/// Where the password of a URL's user-info part stands in the text: the
/// bytes between the first ":" of the user-info and its last "@". Found on
/// the raw text, so a URL that does not parse has one too. size 0: none.
struct URLPasswordSpan {
  size_t pos = 0;
  size_t size = 0;
};
URLPasswordSpan FindURLPassword(std::string_view url);

/// The server URL as messages show it: a password in its user-info part is
/// replaced by "***"; everything else is unchanged.
std::string MaskURLPassword(std::string_view url);

/// Decodes %XX escapes; other bytes are copied. Malformed escapes are copied
/// unchanged (ParseURL has already rejected them in a URL). `s` is a
/// component of a parsed URL, which holds no NUL byte.
std::string PercentDecode(std::string_view s);

}  // namespace tovrenna

#endif  // TOVRENNA_HTTP_URL_H_

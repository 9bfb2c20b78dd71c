// Server URLs as an operator (or a redirecting server) may write them.
// Checks, beyond "no crash, no sanitizer report":
//  - a parsed URL writes back as exactly the text it was read from, and what
//    goes into a request carries neither user-info nor fragment;
//  - the masked form is the text with only the password replaced by "***",
//    so no byte of a password survives masking; masking twice changes
//    nothing;
//  - resolving a reference (a redirect's Location) against an http-like
//    base gives an absolute URL that parses back to itself.
// Input: the server URL, optionally a line feed and a reference to resolve.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/url.h"

namespace tovrenna {
namespace {

[[noreturn]] void Fail(const char* what, std::string_view a = {}, std::string_view b = {}) {
  std::fprintf(stderr, "fuzz_url: %s\n  [%.*s]\n  [%.*s]\n", what, static_cast<int>(a.size()),
               a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

bool HasDotSegment(std::string_view path) {
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (seg == "." || seg == "..") return true;
    i = j + 1;
  }
  return false;
}

void CheckMasking(std::string_view text, const ParsedURL& u) {
  std::string masked = MaskURLPassword(text);
  if (MaskURLPassword(masked) != masked) Fail("masking is not idempotent", text, masked);
  size_t colon = u.userinfo.find(':');
  if (!u.has_authority) {
    // "user:pass@host:port" without a scheme parses as scheme "user" with no
    // authority, but the operator meant credentials: they are masked too.
    std::string_view head = text.substr(0, text.find_first_of("/?#"));
    size_t at = head.rfind('@');
    size_t c = head.find(':');
    std::string expected(text);
    if (at != std::string_view::npos && c < at && c + 1 < at) {
      expected = std::string(text.substr(0, c + 1)) + "***" + std::string(text.substr(at));
    }
    if (masked != expected) Fail("credentials without a scheme not masked", masked, expected);
    return;
  }
  if (!u.has_userinfo || colon == std::string::npos || colon + 1 == u.userinfo.size()) {
    if (masked != text) Fail("masking changed a URL without a password", text, masked);
    return;
  }
  // The text equals ComposeURL(u) (checked before), so the user-info starts
  // right after "scheme://" or "//".
  size_t start = (u.has_scheme ? u.scheme.size() + 1 : 0) + 2;
  std::string expected(text.substr(0, start + colon + 1));
  expected += "***";
  expected += text.substr(start + u.userinfo.size());
  if (masked != expected) Fail("masked URL differs from the text with only *** for the password",
                               masked, expected);
}

void CheckResolve(const ParsedURL& base, std::string_view ref_text) {
  Result<ParsedURL> ref = ParseURL(ref_text);
  if (!ref.ok()) return;
  Result<ParsedURL> resolved = ResolveReference(base, ref.value());
  if (!resolved.ok()) Fail("resolving against an absolute URL failed", resolved.error().text());
  const ParsedURL& r = resolved.value();
  std::string s = ComposeURL(r);
  if (!r.has_scheme) Fail("resolved URL has no scheme", s);
  // A reference with a scheme of its own ("mailto:x") needs no authority.
  if (!ref.value().has_scheme && !r.has_authority) Fail("resolved URL lost the authority", s);
  // RFC 3986 leaves "scheme:" + a path starting with "//" ambiguous (it
  // reads back as an authority). Only a reference with a scheme of its own
  // and no authority gets there, and that is never an http(s) target, which
  // the client refuses before sending anything.
  if (!r.has_authority && r.path.starts_with("//")) return;
  Result<ParsedURL> again = ParseURL(s);
  if (!again.ok()) Fail("resolved URL does not parse", s, again.error().text());
  if (ComposeURL(again.value()) != s) Fail("resolved URL does not write back as itself", s);
  if (!ref.value().path.empty() && HasDotSegment(r.path)) Fail("dot segment left", s);
  if (!HasDotSegment(r.path)) {
    Result<ParsedURL> again_resolved = ResolveReference(base, again.value());
    if (!again_resolved.ok()) Fail("resolving an absolute URL failed", s, again_resolved.error().text());
    std::string twice = ComposeURL(again_resolved.value());
    if (twice != s) Fail("resolving an absolute URL changed it", s, twice);
  }
}

}  // namespace
}  // namespace tovrenna

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovrenna;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nl = input.find('\n');
  std::string_view text = input.substr(0, nl);

  std::string masked = MaskURLPassword(text);
  Result<ParsedURL> parsed = ParseURL(text);
  if (!parsed.ok()) {
    if (MaskURLPassword(masked) != masked) Fail("masking is not idempotent", text, masked);
    return 0;
  }
  const ParsedURL& u = parsed.value();
  std::string composed = ComposeURL(u);
  if (composed != text) Fail("parsed URL does not write back as written", text, composed);

  std::string request = ComposeURL(u, true);
  Result<ParsedURL> req = ParseURL(request);
  if (!req.ok()) Fail("request form does not parse", request, req.error().text());
  if (req.value().has_userinfo || req.value().has_fragment) Fail("request form leaks", request);

  CheckMasking(text, u);

  std::string host = HostName(u);
  (void)IsLoopbackHost(host);
  if (!IsSameHostOrSubdomain(host, host)) Fail("a host is not the same as itself", host);

  if (nl != std::string_view::npos && u.has_scheme && u.has_authority) {
    CheckResolve(u, input.substr(nl + 1));
  }
  return 0;
}

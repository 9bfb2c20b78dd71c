// What the URL code needs of RFC 3986 besides its parser: the character
// classes that name a fault, and the split of a text at its generic
// delimiters (appendix B), which also works on text that does not parse:
// masking has to, and so does naming what is wrong.
#ifndef TOVRENNA_HTTP_URL_SYNTAX_H_
#define TOVRENNA_HTTP_URL_SYNTAX_H_

#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/error.h"

namespace tovrenna {
namespace url_syntax {

constexpr bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr bool IsUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
inline bool IsSubDelim(char c) { return c != '\0' && std::strchr("!$&'()*+,;=", c) != nullptr; }
// '%' counts as allowed: escapes are judged on their own.
inline bool IsRegNameChar(char c) { return IsUnreserved(c) || IsSubDelim(c) || c == '%'; }
inline bool IsUserinfoChar(char c) { return IsRegNameChar(c) || c == ':'; }

/// True when text[at] is a '%' not followed by two hexadecimal digits.
inline bool IsBadEscape(std::string_view text, size_t at) {
  return text[at] == '%' && (at + 2 >= text.size() || !IsHex(text[at + 1]) || !IsHex(text[at + 2]));
}

/// The length of a leading "scheme:", 0 when there is none.
inline size_t SchemePrefix(std::string_view text) {
  if (text.empty() || !IsAlpha(text[0])) return 0;
  size_t i = 1;
  while (i < text.size() && (IsAlpha(text[i]) || IsDigit(text[i]) || text[i] == '+' || text[i] == '-' ||
                             text[i] == '.')) {
    ++i;
  }
  return i < text.size() && text[i] == ':' ? i + 1 : 0;
}

/// Where the authority stands: after "scheme://" or a leading "//", up to
/// the first "/", "?" or "#".
struct AuthoritySpan {
  bool present = false;
  size_t begin = 0;
  size_t end = 0;
};

inline AuthoritySpan FindAuthority(std::string_view text) {
  AuthoritySpan a;
  size_t start = SchemePrefix(text);
  if (text.substr(start, 2) != "//") return a;
  a.present = true;
  a.begin = start + 2;
  a.end = text.find_first_of("/?#", a.begin);
  if (a.end == std::string_view::npos) a.end = text.size();
  return a;
}

/// "invalid ... at offset N" for text[at]: the character alone, never its
/// neighbourhood, which may be part of a password.
Error BadChar(std::string_view text, size_t at);

/// "invalid percent-escape at offset N".
Error BadEscape(size_t at);

/// A port's digits: "invalid port after host" for anything else, "port out
/// of range (0 to 65535)" above 65535, success for an empty port.
Error PortFault(std::string_view port);

/// Checks an IPv6 literal's inside, text[begin, end) between the brackets,
/// with an RFC 6874 zone ("fe80::1%25eth0") allowed.
Error IPv6LiteralFault(std::string_view text, size_t begin, size_t end);

/// Why a text the parser refused is not a URL, the parser having stopped
/// at offset `pos` (text.size() when it ran out of text).
Error NameFault(std::string_view text, size_t pos);

}  // namespace url_syntax
}  // namespace tovrenna

#endif  // TOVRENNA_HTTP_URL_SYNTAX_H_

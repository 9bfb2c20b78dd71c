// ASCII-only text helpers. They never consult the locale: header names, URL
// schemes and host names compare the same in every environment (tolower()
// would not, under a Turkish locale for one).
#ifndef TOVRENNA_BASE_ASCII_H_
#define TOVRENNA_BASE_ASCII_H_

#include <string>
#include <string_view>

namespace tovrenna {

/// `c` with A-Z mapped to a-z; every other byte unchanged.
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

/// `s` with A-Z mapped to a-z.
inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

/// True when `s` equals `lower` ignoring ASCII case. `lower` must be lower case.
constexpr bool AsciiEqualsLower(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (AsciiLower(s[i]) != lower[i]) return false;
  }
  return true;
}

/// `s` without leading and trailing spaces and tabs.
constexpr std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace tovrenna

#endif  // TOVRENNA_BASE_ASCII_H_

// Reading JSON text into JsonValues.
//
// Rules: RFC 8259 grammar; only the first value is read and whatever follows
// it is neither read nor checked; nesting deeper than kJsonMaxDepth fails; a
// number too large for a double fails (one too small reads as zero); escaped
// surrogate pairs give one character, unpaired surrogates and invalid UTF-8
// bytes give U+FFFD.
#ifndef TOVRENNA_JSON_READER_H_
#define TOVRENNA_JSON_READER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"

namespace tovrenna {

inline constexpr int kJsonMaxDepth = 10000;

/// The four bytes JSON allows around its tokens: space, tab, line feed and
/// carriage return.
constexpr bool IsJsonWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
/// The first byte from `p` on that is not JSON whitespace, or `end`.
constexpr const char* SkipJsonWhitespace(const char* p, const char* end) {
  while (p < end && IsJsonWhitespace(*p)) ++p;
  return p;
}

/// Reads the first JSON value of `text`, of any kind. Escape-free strings of
/// the result point into `text`, which must outlive it; everything else is
/// put into `arena`. On success `*consumed` (when given) is the offset just
/// past the value's last character.
Result<JsonValue> ReadJsonValue(std::string_view text, JsonArena* arena,
                                size_t* consumed = nullptr);

/// Reads a reply body: the first value, which must be an object or null.
/// The document takes over `body`.
Result<JsonDocument> ReadReply(std::vector<char> body);

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_READER_H_

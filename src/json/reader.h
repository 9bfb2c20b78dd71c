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

/// Reads the first JSON value of `text`, of any kind. Escape-free strings of
/// the result point into `text`, which must outlive it; everything else is
/// put into `arena`. On success `*consumed` (when given) is the offset just
/// past the value's last character.
Result<JsonValue> ReadJsonValue(std::string_view text, JsonArena* arena,
                                size_t* consumed = nullptr);

/// Reads a reply body: the first value, which must be an object or null.
/// The document takes over `body`.
Result<JsonDocument> ReadReply(std::vector<char> body);

/// Watches a body arrive in pieces and tells when its first value is over,
/// so that a peer which keeps the connection open after a complete reply
/// does not stall the reader. It checks only the structure (strings,
/// nesting); the full reader then decides what the bytes mean.
class JsonEndScanner {
 public:
  /// Feeds the next piece. Returns true once no later byte can change what
  /// the reader makes of the body: the first value has ended, or the text
  /// already cannot be a valid reply (a wrong first character, nesting beyond
  /// the limit). After that, further bytes need not be read at all.
  bool Feed(std::string_view piece);
  bool done() const { return done_; }

 private:
  enum class State : uint8_t {
    kStart,    // before the first non-whitespace byte
    kLiteral,  // within the literal null; literal_left_ bytes to come
    kValue,    // within the object, outside strings
    kString,   // within a string
    kEscape,   // just after a backslash within a string
  };

  bool done_ = false;
  State state_ = State::kStart;
  int depth_ = 0;
  int literal_left_ = 0;
};

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_READER_H_

// JsonEndScanner: follows only as much of the grammar as it takes to know
// that the reader's verdict on a body can no longer change. It tokenises
// strings exactly as the reader does, so on any valid prefix the two agree
// on where strings and containers end; on an invalid prefix the reader has
// already failed, and nothing later changes that either.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "json/reader.h"
#include "json/text.h"

namespace tovrenna {
namespace {

using json_internal::FindStringSpecial;
using json_internal::kStopQuoteBackslashControl;

enum ByteClass : uint8_t {
  kInvalid,  // cannot stand outside a string in any valid text
  kNeutral,  // whitespace, a separator or part of a number or literal
  kOpen,
  kClose,
  kQuote,
};

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : std::string_view(" \t\n\r,:-+.0123456789eEaflnrstu")) t[c] = kNeutral;
  t['{'] = t['['] = kOpen;
  t['}'] = t[']'] = kClose;
  t['"'] = kQuote;
  return t;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

inline bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool JsonEndScanner::Feed(std::string_view piece) {
  const char* p = piece.data();
  const char* end = p + piece.size();
  while (!done_ && p < end) {
    switch (state_) {
      case State::kStart: {
        while (p < end && IsWs(*p)) ++p;
        if (p == end) break;
        char c = *p++;
        if (c == '{') {
          state_ = State::kValue;
          depth_ = 1;
        } else if (c == 'n') {
          state_ = State::kLiteral;
          literal_left_ = 3;
        } else {
          done_ = true;  // no reply starts like this
        }
        break;
      }
      case State::kLiteral: {
        auto n = static_cast<int>(std::min<ptrdiff_t>(literal_left_, end - p));
        p += n;
        literal_left_ -= n;
        if (literal_left_ == 0) done_ = true;
        break;
      }
      case State::kString: {
        // Runs up to a quotation mark, a backslash or a control character
        // (which makes the text invalid).
        p = FindStringSpecial<kStopQuoteBackslashControl>(p, end);
        while (p < end) {
          auto c = static_cast<unsigned char>(*p++);
          if (c == '"') {
            state_ = State::kValue;
            break;
          }
          if (c == '\\') {
            state_ = State::kEscape;
            break;
          }
          if (c < 0x20) {
            done_ = true;
            break;
          }
        }
        break;
      }
      case State::kEscape:
        // Whatever it is, the escaped byte cannot end the string.
        ++p;
        state_ = State::kString;
        break;
      case State::kValue:
        while (p < end) {
          uint8_t cls = kClasses[static_cast<unsigned char>(*p++)];
          if (cls == kNeutral) continue;
          if (cls == kQuote) {
            state_ = State::kString;
          } else if (cls == kOpen) {
            if (++depth_ > kJsonMaxDepth) done_ = true;
          } else if (cls == kClose) {
            if (--depth_ == 0) done_ = true;
          } else {
            done_ = true;
          }
          break;
        }
        break;
    }
  }
  return done_;
}

}  // namespace tovrenna

// The reader's parser: one value of JSON text, read without recursion, that
// can stop between two elements and go on later. Internal to the JSON
// module; the sequential reader and the reading in two halves are built on
// it.
#ifndef TOVRENNA_JSON_PARSER_H_
#define TOVRENNA_JSON_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"

namespace tovrenna::json_internal {

/// The most elements of one container, and bytes of one string, that a
/// value's 32-bit length holds.
inline constexpr size_t kMaxCount = std::numeric_limits<uint32_t>::max();

/// How far a run of the parser got.
enum class Progress {
  kComplete,   // the value has ended: value() and position() tell it
  kSuspended,  // stopped at the suspension point; Run goes on from there
};

// Open containers live on frames_, and the elements of each are collected
// on items_/members_ and copied into the arena once, when it closes.
class Parser {
 public:
  /// Reads from `p` in the text [begin, end); offsets in error texts count
  /// from `begin`. Escape-free strings point into the text, everything else
  /// goes into `arena`.
  Parser(const char* begin, const char* p, const char* end, JsonArena* arena)
      : begin_(begin), p_(p), end_(end), suspend_(end), arena_(arena) {}

  /// Reads the value at the current position to its end.
  Result<JsonValue> Parse(size_t* consumed);

  /// Makes Run stop right after the first comma at or beyond `at` that
  /// separates two elements of an open container; `end` (the default) never
  /// stops it.
  void SuspendAfterComma(const char* at) { suspend_ = at; }
  /// Reads on from where the parser stands, to the value's end or to the
  /// suspension point. A failure is final.
  Result<Progress> Run();

  /// Goes on as inside a container opened before the current position, of
  /// the kind given, with an element (a member of an object) at the
  /// position: the value Run completes is that container, and the position
  /// is then just past its closing bracket. REQUIRES: nothing read yet.
  void Enter(bool object);

  /// Completes the innermost open container as though the parser had read
  /// on to `end`, just past its closing bracket, and met the elements of
  /// `rest` there, after those it holds. The container then goes to its
  /// parent like any value read; Run goes on after it. REQUIRES: suspended
  /// (or right after another Complete); `rest` of the container's kind.
  Error Complete(const JsonValue& rest, const char* end);

  /// The open containers: how many, and whether the k-th innermost (from 0)
  /// is an object.
  size_t depth() const { return frames_.size(); }
  bool IsObject(size_t k) const { return frames_[frames_.size() - 1 - k].object; }
  /// The most containers ever open at once.
  size_t max_depth() const { return max_depth_; }

  const char* position() const { return p_; }
  /// The value read. REQUIRES: Run returned kComplete.
  const JsonValue& value() const { return value_; }

 private:
  enum class State {
    kValue,     // a value starts at p_
    kMember,    // a member of the innermost container starts at p_
    kNext,      // a comma or the innermost container's end comes next
    kComplete,  // the value has ended
  };

  struct Frame {
    size_t start;  // first index of this container's elements on its stack
    bool object;
  };

  void SkipWs() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  static Error Eof();
  static Error TooMany();
  Error Syntax(const char* at, const char* context) const;
  // Reads a key and its colon, leaving p_ at the member's value. Inlined,
  // so that its success costs no Error.
  [[gnu::always_inline]] Error BeginMember();
  // The string at p_ (a quotation mark); PlainString when it holds only
  // bytes that no writer escapes.
  Result<JsonValue> ParseString();
  Result<JsonValue> ParseEscapedString(const char* start, const char* q);
  Result<JsonValue> ParseNumber();
  // true, false or null, as the first letter at p_ says.
  Result<JsonValue> ParseLiteral();
  void PushMember(const JsonValue& key);
  // Gives `v` to the innermost container: as an item, or as the value of
  // the member whose key was read last. Inlined: it runs for every value.
  [[gnu::always_inline]] void Add(const JsonValue& v) {
    if (frames_.back().object) {
      members_.back().set_value(v);
    } else {
      items_.push_back(v);
    }
  }
  // Copies the innermost container into the arena and pops it.
  Result<JsonValue> Close();

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* suspend_;
  JsonArena* arena_;
  State state_ = State::kValue;
  JsonValue value_;
  std::vector<Frame> frames_;
  size_t max_depth_ = 0;
  std::vector<JsonValue> items_;
  std::vector<JsonMember> members_;
  std::string scratch_;  // the decoded text of a string with escapes
};

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_PARSER_H_

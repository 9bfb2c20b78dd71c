// The reader's parser, shared by the sequential reader and the reading of a
// large text in two halves. Internal to the JSON module.
#ifndef TOVRENNA_JSON_PARSER_H_
#define TOVRENNA_JSON_PARSER_H_

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"

namespace tovrenna::json_internal {

class Parser;

/// One container that a tail parse saw close without seeing it open: the
/// elements it read of it, copied into the tail's arena.
struct TailLevel {
  bool object = false;
  const JsonValue* items = nullptr;     // when !object
  const JsonMember* members = nullptr;  // when object
  size_t count = 0;
  const char* end = nullptr;  // just past the closing bracket
};

/// A second thread reads the text from a comma near its middle on (a "tail
/// parse"), not knowing which containers it is in. The main parser adopts
/// that work when it meets a comma right before the tail's start: there the
/// tail started at a value, so it read exactly what the main parser would
/// have. A tail start inside a string is never met and only wastes the
/// second thread's time.
struct SplitJob {
  const char* text_begin = nullptr;
  const char* text_end = nullptr;
  const char* search_from = nullptr;  // the first candidate comma is at or after this
  // Where the tail started, once the tail parse looks right; null before.
  std::atomic<const char*> start{nullptr};
  std::atomic<bool> cancel{false};
  // Written by the tail parse, read by the main parser after joining it.
  std::vector<TailLevel> levels;  // innermost first
  size_t max_frames = 0;          // the deepest nesting within the tail, relative
  JsonArena arena;
  pthread_t thread{};
  bool running = false;  // the thread was started and not yet joined
};

/// Runs the tail parse of `job` to its end.
void RunTailParse(SplitJob* job);
/// Waits for the thread running the tail parse of `job`, if there is one.
void JoinTailParse(SplitJob* job);

/// Reads the first value of `text` as ReadJsonValue does, with a tail parse
/// from the first comma at or after offset `search_from`. With `tail_first`
/// the tail parse runs on the calling thread before the main parse starts,
/// so that the main parse certainly finds its result (tests use it to try
/// every start).
Result<JsonValue> ReadJsonValueSplit(std::string_view text, JsonArena* arena, size_t* consumed,
                                     size_t search_from, bool tail_first);

// Reads one value without recursion: open containers live on frames_, and
// the elements of each are collected on items_/members_ and copied into the
// arena once, when the container closes.
class Parser {
 public:
  Parser(const char* begin, const char* p, const char* end, JsonArena* arena)
      : begin_(begin), p_(p), end_(end), arena_(arena) {}

  /// Reads one value at the current position. With `split` given, adopts
  /// the tail parse of it when the text passes the tail's start.
  Result<JsonValue> Parse(size_t* consumed, SplitJob* split = nullptr);

 private:
  friend void RunTailParse(SplitJob* job);
  enum class Adoption { kNone, kAdopted, kFailed };

  struct Frame {
    size_t start;  // first index of this container's elements on its stack
    bool object;
  };

  void SkipWs() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool Eof() {
    err_ = Error::Msg("unexpected end of JSON input");
    return false;
  }
  bool Syntax(const char* at, const char* context);
  // The failure recorded by a helper that returned false.
  Error Fail(bool) const { return err_; }
  bool TooMany() {
    err_ = Error::Msg("more than 4294967295 elements in one array, object or string");
    return false;
  }
  // On success *plain tells whether the string holds only bytes that no
  // writer escapes (JsonValue::PlainString).
  bool ParseString(std::string_view* out, bool* plain);
  bool ParseEscapedString(const char* start, const char* q, std::string_view* out, bool* plain);
  bool ParseNumber(JsonValue* out);
  bool ParseLiteral(std::string_view word, JsonValue v, JsonValue* out);
  // Reads a key and its colon, leaving p_ at the member's value.
  bool BeginMember();
  void PushMember(std::string_view key, bool plain);
  bool Close(const Frame& f, JsonValue* out);
  // The tail parse from p_, the start it was given; true when it is worth
  // publishing.
  bool ParseTail(SplitJob* job);
  // At the tail's start, right after a comma: takes over the containers the
  // tail parse closed. Once adopted, *v is the last of them, p_ is past it
  // and its parent is on frames_ (or frames_ is empty: the value is whole).
  Adoption Adopt(SplitJob* split, JsonValue* v);

  const char* begin_;
  const char* p_;
  const char* end_;
  JsonArena* arena_;
  Error err_;
  std::vector<Frame> frames_;
  size_t max_frames_ = 0;  // the most frames_ ever held
  std::vector<JsonValue> items_;
  std::vector<JsonMember> members_;
  std::string scratch_;  // the decoded text of a string with escapes
};

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_PARSER_H_

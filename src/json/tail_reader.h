// Reading a later part of a large text's unread part on another thread
// (the "tail"), while the parser that reads from the start goes on with
// the part before it. Internal to the JSON module: the stream reader uses it
// once a large reply's bytes have come faster than its helper read them.
//
// The outcome is that of one parser in every case, errors included: the
// parser takes the tail's work over only where it stops right after the
// comma before the tail's start, and only the containers the tail closed
// without a fault; anything else it reads itself.
//
// The tail does not know which containers it is in. It reads one level at a
// time as inside a container of the kind its first element tells (a key and
// a colon make an object), up to that container's closing bracket, and
// keeps each such container. A start inside a string is never met by the
// parser and only costs the tail's time.
//
// Tails chain: a tail given a later one meets it as the parser meets the
// first, and takes over its containers, so that several threads read parts
// of a large backlog at once.
#ifndef TOVRENNA_JSON_TAIL_READER_H_
#define TOVRENNA_JSON_TAIL_READER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/parser.h"
#include "json/value.h"

namespace tovrenna::json_internal {

/// One tail: the text it may read, what it found, and how the two threads
/// meet. Shared by the thread that reads the tail and the parser's thread.
class Tail {
 public:
  /// The tail starts after the first comma at or beyond `search_from` in
  /// [begin, end), which must stay there and unchanged until both threads
  /// are done with it. The text may go on past `end`: a container that
  /// closes there is not kept.
  /// `next`: a tail starting later in the same text, read on another
  /// thread (or first), which this one meets; it must outlive this one.
  Tail(const char* begin, const char* end, const char* search_from, Tail* next = nullptr)
      : begin_(begin), end_(end), search_from_(search_from), next_(next) {}
  Tail(const Tail&) = delete;
  Tail& operator=(const Tail&) = delete;

  /// Forgets the later tail, before Read: its thread did not start.
  void Unchain() { next_ = nullptr; }

  /// Reads the tail (on the calling thread). Tells its start as soon as it
  /// has read far enough to be worth meeting, and stops early once the
  /// parser has passed it.
  void Read();

  /// Runs `parser` (whose text, as set by SetEnd, ends where the tail's
  /// does) as far as Run goes, taking the tail's containers over where
  /// it meets them; waits for the tail's thread where it must. The tail's
  /// arena goes into `arena` when taken over.
  Result<Progress> RunParser(Parser* parser, JsonArena* arena);

 private:
  struct Level {
    JsonValue rest;   // the elements the tail read of it, as an array or object
    const char* end;  // just past its closing bracket
  };

  // Runs `parser` to its value's end or failure in steps of `step` bytes
  // (0: in one), meeting the tail `*meet` (when not null) on the way, and
  // then setting *meet to null; `between` is asked after each step and
  // ends the run with kSuspended when false. `*taken` (when given): how
  // many of the met tail's levels completed the parser's containers, or
  // -1 when they were not taken over.
  template <typename Between>
  static Result<Progress> RunMeeting(Parser* parser, JsonArena* arena, Tail** meet, size_t step, Between between,
                                     long* taken);
  bool ReadFrom(const char* start);
  void Publish(const char* start);
  const char* WaitForStart();
  void WaitForFinish();
  // The number of levels used, or -1 where none was.
  Result<long> Adopt(Parser* parser, JsonArena* arena);

  const char* const begin_;
  const char* const end_;
  const char* const search_from_;
  Tail* next_;
  Tail* meet_ = nullptr;  // next_ until it was met or passed (Read)

  std::mutex mu_;
  std::condition_variable cv_;
  const char* start_ = nullptr;  // guarded by mu_: where the tail started
  bool decided_ = false;         // guarded by mu_: start_ is final (null: no tail)
  bool finished_ = false;        // guarded by mu_: the levels are final
  std::atomic<bool> cancel_{false};

  // Written by the tail's thread, read by the parser's after finished_.
  std::vector<Level> levels_;  // innermost first
  size_t max_depth_ = 0;       // the deepest nesting within one level
  JsonArena arena_;
};

/// Reads the first value of `text` as one parser does, with a chain of
/// tails read first, the last one first, each from the first comma at or
/// after its offset in `search_from` (ascending): the tests' way to meet
/// tails at every start.
Result<JsonValue> ReadJsonValueTailsFirst(std::string_view text, JsonArena* arena, size_t* consumed,
                                          std::span<const size_t> search_from);
/// With one tail.
inline Result<JsonValue> ReadJsonValueTailFirst(std::string_view text, JsonArena* arena, size_t* consumed,
                                                size_t search_from) {
  return ReadJsonValueTailsFirst(text, arena, consumed, std::span<const size_t>(&search_from, 1));
}

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_TAIL_READER_H_

// Reading a later part of a large text's unread part on another thread
// (the "tail"), while the parser that reads from the start goes on with
// the part before it. Internal to the JSON module: the concurrent driver
// uses it once a large text's bytes have come faster than its helper read
// them.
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
//
// This is the algorithm alone, in every build: how a tail and the parser
// that meets it wait for each other is a TailHandOff's business. Tails
// read before the parser runs need none (SameThreadHandOff); the
// concurrent driver's tails run on other threads (json/tail_thread.h).
#ifndef TOVRENNA_JSON_TAIL_READER_H_
#define TOVRENNA_JSON_TAIL_READER_H_

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "json/parser.h"
#include "json/value.h"

namespace tovrenna::json_internal {

/// How the thread that reads a tail and the thread that meets it hand over:
/// the tail's start, its end, and a cancel from the meeting side.
class TailHandOff {
 public:
  /// Tells where the tail started (null: nowhere); only the first call counts.
  virtual void TellStart(const char* start) = 0;
  /// The start, once told.
  virtual const char* AwaitStart() = 0;
  /// The tail's levels are final.
  virtual void TellFinished() = 0;
  /// Returns once they are.
  virtual void AwaitFinished() = 0;
  /// The tail's work is no longer wanted: it may stop at its next look.
  virtual void Cancel() = 0;
  virtual bool cancelled() const = 0;

 protected:
  ~TailHandOff() = default;
};

/// The hand-off of a tail read to its end before anything meets it, on the
/// same thread: nothing is ever waited for.
class SameThreadHandOff final : public TailHandOff {
 public:
  void TellStart(const char* start) override {
    if (decided_) return;
    start_ = start;
    decided_ = true;
  }
  const char* AwaitStart() override { return start_; }
  void TellFinished() override {}
  void AwaitFinished() override {}
  void Cancel() override { cancelled_ = true; }
  bool cancelled() const override { return cancelled_; }

 private:
  const char* start_ = nullptr;
  bool decided_ = false;
  bool cancelled_ = false;
};

/// One tail: the text it may read and what it found.
class Tail {
 public:
  /// The tail starts after the first comma at or beyond `search_from` in
  /// [begin, end), which must stay there and unchanged until all are done
  /// with it. The text may go on past `end`: a container that closes there
  /// is not kept.
  /// `next`: a tail starting later in the same text, read on another
  /// thread (or first), which this one meets; it must outlive this one.
  /// `hand_off`: how the threads meet (null: a SameThreadHandOff of its
  /// own); it must outlive the tail.
  Tail(const char* begin, const char* end, const char* search_from, Tail* next = nullptr,
       TailHandOff* hand_off = nullptr)
      : begin_(begin), end_(end), search_from_(search_from), next_(next),
        hand_off_(hand_off != nullptr ? hand_off : &own_hand_off_) {}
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
  // After a meeting was decided at the parser's position: takes `next`
  // over when it started there, else cancels it.
  static Result<long> MeetOrPass(Parser* parser, JsonArena* arena, Tail* next, const char* start);
  bool ReadFrom(const char* start);
  // The level read from p by `parser`, which met `met` (taken: how many
  // of its levels), and the empty ones that close right after it; returns
  // where the next level starts, or null when none does.
  const char* KeepLevel(const Parser& parser, const Tail* met, long taken);
  // The number of levels used, or -1 where none was.
  Result<long> Adopt(Parser* parser, JsonArena* arena);

  const char* const begin_;
  const char* const end_;
  const char* const search_from_;
  Tail* next_;
  Tail* meet_ = nullptr;  // next_ until it was met or passed (Read)
  SameThreadHandOff own_hand_off_;
  TailHandOff* const hand_off_;

  // Written by the tail's thread, read by the parser's once finished.
  std::vector<Level> levels_;  // innermost first
  size_t max_depth_ = 0;       // the deepest nesting within one level
  JsonArena arena_;
};

/// A chain of tails over [begin, end), the i-th searched from
/// `search_from[i]` (ascending) and meeting the (i+1)-th; `hand_offs`, when
/// not empty, one per tail.
std::vector<std::unique_ptr<Tail>> MakeTailChain(const char* begin, const char* end,
                                                 std::span<const char* const> search_from,
                                                 std::span<TailHandOff* const> hand_offs = {});

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_TAIL_READER_H_

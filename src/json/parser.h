// The reader's parser: one value of JSON text, read without recursion, from
// a whole text or from one that arrives in pieces, able to stop between two
// elements and to take over what a second parser read of a later part of
// the text. Internal to the JSON module; the reader of whole texts, the
// stream reader and the tail reader are built on it.
#ifndef TOVRENNA_JSON_PARSER_H_
#define TOVRENNA_JSON_PARSER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/key_pool.h"
#include "json/reader.h"
#include "json/slot.h"
#include "json/value.h"

namespace tovrenna::json_internal {

/// The most elements of one container, and bytes of one string, that a
/// value's 32-bit length holds.
inline constexpr size_t kMaxCount = std::numeric_limits<uint32_t>::max();

/// How far a run of the parser got.
enum class Progress {
  kComplete,   // the value has ended: value() and position() tell it
  kSuspended,  // stopped at the suspension point; Run goes on from there
  kNeedMore,   // the text so far ends within a token: Run goes on once more came
};

// Open containers live on frames_, and the elements of each are collected
// as slots (json/slot.h) on item_slots_ or member_slots_ (an object's key
// numbers beside them on member_keys_) and copied into the arena once, when
// it closes. An element that does not fit a slot waits on a spill stack,
// its slot saying where, and its container is then made the wide way.
class Parser {
 public:
  /// Reads from `p` in the text [begin, end); offsets in error texts count
  /// from `begin`. Escape-free strings point into the text, everything else
  /// goes into `arena`.
  Parser(const char* begin, const char* p, const char* end, JsonArena* arena)
      : begin_(begin), p_(p), end_(end), suspend_(end), arena_(arena) {}

  /// For a text that arrives in pieces: it has come as far as `end`, and
  /// `final` says whether that is its end. Until it is, Run answers
  /// kNeedMore where the bytes so far could go on in more than one way (a
  /// number, a cut UTF-8 sequence or escape, the end of the bytes) and
  /// stands at the start of that token, so that the bytes from position()
  /// on must still be there when Run goes on. Clears the suspension point.
  void SetEnd(const char* end, bool final) {
    end_ = end;
    suspend_ = end;
    final_ = final;
  }
  /// The bytes from position() to the end of the text were copied to
  /// [begin, end): go on there. Offsets in error texts go on counting from
  /// the old start. REQUIRES: Run returned kNeedMore.
  void Move(const char* begin, const char* end) {
    base_ += static_cast<size_t>(p_ - begin_);
    begin_ = begin;
    p_ = begin;
    SetEnd(end, final_);
  }

  /// Reads the value at the current position to its end.
  Result<JsonValue> Parse(size_t* consumed);

  /// Makes Run stop right after the first comma at or beyond `at` that
  /// separates two elements of an open container; the end of the text (the
  /// default) never stops it.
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
  /// Where the bytes so far end (SetEnd).
  const char* end() const { return end_; }
  /// position() as an offset from the start of the whole text.
  size_t offset() const { return Offset(p_); }
  /// After kNeedMore: how many of the bytes so far Run will read again. A
  /// cut string goes on where it was cut; any other token starts over.
  size_t rescan_bytes() const {
    size_t from = cut_quote_ == kNoCut ? Offset(p_) : cut_at_;
    return Offset(end_) - from;
  }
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
    size_t start;        // first index of this container's elements on its stack
    size_t spill_start;  // the size of its spill stack when it opened
    bool object;
    bool spilled;  // an element is on the spill stack
  };

  void SkipWs() {
    p_ = SkipJsonWhitespace(p_, end_);
  }
  // The text ended within a token; noted so that Stop can tell the text
  // that may go on from one that is broken.
  Error Eof() {
    hit_end_ = true;
    return Error::Msg("unexpected end of JSON input");
  }
  // The end of a run at a failure `e` of the token at `at`, which Run
  // would go on with in state `state`: kNeedMore when only the end of the
  // bytes so far was in the way, the failure otherwise.
  Result<Progress> Stop(Error e, const char* at, State state);
  static Error TooMany();
  size_t Offset(const char* at) const { return base_ + static_cast<size_t>(at - begin_); }
  Error Syntax(const char* at, const char* context) const;
  // Reads a key and its colon, leaving p_ at the member's value. Inlined,
  // so that its success costs no Error.
  [[gnu::always_inline]] Error BeginMember();
  // The string at p_ (a quotation mark); PlainString when it holds only
  // bytes that no writer escapes.
  Result<JsonValue> ParseString();
  // `resume`: going on with a string cut there, whose decoded text so far
  // is in scratch_.
  Result<JsonValue> ParseEscapedString(const char* start, const char* q, bool resume = false);
  // Notes where the string whose opening quotation mark is at `quote` was
  // cut by the end of the bytes so far, and returns Eof().
  Error CutString(const char* quote, const char* q, bool plain, bool escaped) {
    cut_quote_ = Offset(quote);
    cut_at_ = Offset(q);
    cut_plain_ = plain;
    cut_escaped_ = escaped;
    return Eof();
  }
  // Decodes the escape at *at (a backslash) into scratch_ and moves *at
  // past it; fails as the string does, or is cut where the bytes so far
  // end within it. `quote`: the string's opening quotation mark.
  Error DecodeEscape(const char* quote, const char** at);
  Result<JsonValue> ParseNumber();
  // The failure of the number [start, end), too large for a double.
  Error OutOfRange(const char* start, const char* end) const;
  // true, false or null, as the first letter at p_ says.
  Result<JsonValue> ParseLiteral();
  void PushMember(const JsonValue& key);
  // A slot that stands for the index-th element of a spill stack; only ever
  // on this parser's stacks.
  static uint64_t SpillSlot(size_t index) { return (uint64_t{index} << kSlotSizeShift) | kSlotSpill; }
  static size_t SpillIndex(uint64_t slot) { return static_cast<size_t>(slot >> kSlotSizeShift); }
  // The member whose key was read last, moved to the spill stack.
  JsonMember& SpillMember();
  // Gives `v` to the innermost container: as an item, or as the value of
  // the member whose key was read last. Inlined: it runs for every value.
  [[gnu::always_inline]] void Add(const JsonValue& v) {
    Frame& f = frames_.back();
    if (f.object) {
      uint64_t& slot = member_slots_.back();
      if (TagOf(slot) == kSlotSpill) {
        spilled_members_[SpillIndex(slot)].set_value(v);
      } else if (!JsonValue::ToSlot(v, arena_, &slot)) {
        SpillMember().set_value(v);
      }
    } else {
      uint64_t slot;
      if (!JsonValue::ToSlot(v, arena_, &slot)) {
        slot = SpillSlot(spilled_items_.size());
        spilled_items_.push_back(v);
        f.spilled = true;
      }
      item_slots_.push_back(slot);
    }
  }
  // Hands a value read whole up: to the innermost container, or, with none
  // open, as the value read (true).
  [[gnu::always_inline]] bool HandUp(const JsonValue& v) {
    if (frames_.empty()) {
      value_ = v;
      state_ = State::kComplete;
      return true;
    }
    Add(v);
    return false;
  }
  // Opens a container whose elements follow.
  void Open(bool object) {
    frames_.push_back({object ? member_slots_.size() : item_slots_.size(),
                       object ? spilled_members_.size() : spilled_items_.size(), object, false});
    max_depth_ = std::max(max_depth_, frames_.size());
  }
  // The states of Run (parser.cc).
  bool ReadMemberKey(Result<Progress>* end);
  bool ReadValue(Result<Progress>* end);
  bool ReadAfterElement(Result<Progress>* end);
  // Ends a run with `r`.
  static bool Ends(Result<Progress>* end, Result<Progress> r) {
    *end = std::move(r);
    return true;
  }
  // Copies the innermost container into the arena and pops it.
  Result<JsonValue> Close();
  JsonValue CloseArray(const Frame& f);
  JsonValue CloseObject(const Frame& f);

  const char* begin_;
  size_t base_ = 0;  // offset of begin_ in the whole text
  const char* p_;
  const char* end_;
  const char* suspend_;
  bool final_ = true;  // nothing follows end_
  bool hit_end_ = false;
  // A string cut by the end of the bytes so far, so that a long string that
  // arrives in many pieces is scanned once: the offsets of its quotation
  // mark and of where it goes on, and what was found before that.
  static constexpr size_t kNoCut = ~size_t{0};
  size_t cut_quote_ = kNoCut;
  size_t cut_at_ = 0;
  bool cut_plain_ = true;
  bool cut_escaped_ = false;
  JsonArena* arena_;
  State state_ = State::kValue;
  JsonValue value_;
  std::vector<Frame> frames_;
  size_t max_depth_ = 0;
  std::vector<uint64_t> item_slots_;
  std::vector<uint64_t> member_slots_;
  std::vector<uint16_t> member_keys_;  // kNoKey where the member is spilled
  std::vector<JsonValue> spilled_items_;
  std::vector<JsonMember> spilled_members_;
  std::string scratch_;  // the decoded text of a string with escapes
  KeyCache keys_;
  static constexpr uint16_t kNoKey = 0xFFFF;
};

/// Why a text whose first value starts with the byte `c` cannot hold an
/// object or null, whatever follows. Success for any other byte, which the
/// parser then judges.
Error NotObjectOrNullError(char c);

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_PARSER_H_

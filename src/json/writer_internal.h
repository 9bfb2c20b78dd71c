// The JSON writer's core, which every text form and the writing of one
// large array by two writers drive. Internal to the JSON module.
#ifndef TOVRENNA_JSON_WRITER_INTERNAL_H_
#define TOVRENNA_JSON_WRITER_INTERNAL_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/sink.h"
#include "json/value.h"

namespace tovrenna::json_internal {

enum class Style { kCompact, kIndented, kDefault };

// Writes values without recursion, so any depth the reader accepts (and
// more) is safe. Besides writing a value whole, it can leave the items of
// one array out, for them to be written elsewhere and put in between.
class Writer {
 public:
  Writer(Style style, std::string* out) : style_(style), out_(out) {}
  /// Hands the text to `drain` as it is made, through `buffer`.
  Writer(Style style, std::string* buffer, DrainFn drain, void* ctx)
      : style_(style), out_(buffer, drain, ctx) {}
  /// A writer for WriteItems only.
  explicit Writer(Style style) : style_(style) {}

  /// Writes `root` and then `tail`. On failure the output string is left as
  /// it was (a draining writer may have handed over part of the text).
  Error Write(const JsonValue& root, std::string_view tail = {});

  /// Writes the text of `root` as Write does, up to the first item of
  /// `array`, a non-empty array within `root`: through its '['. Returns
  /// false when the text has no place for `array` (the value of a key that
  /// a later duplicate replaces); then all of root's text is written.
  Result<bool> WriteUntil(const JsonValue& root, const JsonValue* array);
  /// Puts the text of the array's items, written elsewhere.
  void PutText(std::string_view text) { out_.Insert(text); }
  /// Writes the rest of root's text after the array's items, then `tail`.
  Error WriteRest(std::string_view tail);

  /// Writes the indented text of `count` items from `first` on of an array
  /// whose items are at `depth` into `*out` (replacing what it held): each
  /// with the comma before it (unless it is the array's first) and its line
  /// break. REQUIRES: the indented style.
  Error WriteItems(const JsonItems& items, size_t first, size_t count, size_t depth, std::string* out);

 private:
  struct Frame {
    JsonValue container;
    uint32_t next;
    uint32_t count;
    uint32_t order_begin;  // where this object's member order starts in order_
    bool ordered;          // members are written in the order of order_
  };

  struct Keyed {
    uint64_t head;
    uint32_t index;
  };

  // Key order, then position: a strict order even with duplicate keys.
  static bool Less(const Keyed& a, const Keyed& b, const JsonMembers& m);
  Error Emit(const JsonValue& v);
  // As Emit, for the value in a slot of a read container.
  Error EmitSlot(uint64_t slot);
  // Writes until every frame opened is closed again, or until the items of
  // stop_ are next.
  Error Drive();
  void Pop();
  void OpenObject(const JsonValue& v);
  // Whether `container` is the array WriteUntil stops at.
  bool IsStop(const JsonValue& container) const { return stop_ != nullptr && container.SameContainer(*stop_); }
  void Newline(size_t depth) {
    size_t n = 1 + 2 * depth;
    if (n <= sizeof kIndentRun) {
      // Copying the whole run is a fixed-size copy the compiler inlines;
      // the bytes past n are overwritten by what follows.
      char* o = out_.Room(sizeof kIndentRun);
      std::memcpy(o, kIndentRun, sizeof kIndentRun);
      out_.Commit(o + n);
      return;
    }
    if (indent_.size() < n) indent_.resize(std::max(n, 2 * indent_.size()), ' ');
    out_.Put(indent_.data(), n);
  }
  // The key, quoted, and what follows it before the value; `plain`: it
  // needs no escape.
  void PutKey(std::string_view key, bool plain) {
    if (style_ == Style::kDefault) {
      out_.Put(key);
      out_.Put(':');
      return;
    }
    size_t tail = style_ == Style::kIndented ? 2 : 1;
    if (!plain) {
      PutQuoted(key, &out_);
      out_.Put(": ", tail);
      return;
    }
    size_t n = key.size();
    char* o = out_.Room(n + 4);
    *o = '"';
    if (n != 0) std::memcpy(o + 1, key.data(), n);
    std::memcpy(o + n + 1, "\": ", 3);
    out_.Commit(o + n + 2 + tail);
  }

  // A line feed and the indentation of the deepest level most replies have.
  static constexpr char kIndentRun[32] = {'\n', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                          ' ',  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                          ' ',  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

  Style style_;
  size_t base_depth_ = 0;            // the depth of the values written at the top
  const JsonValue* stop_ = nullptr;  // the array WriteUntil stops at
  Sink out_;
  std::vector<Frame> frames_;
  std::vector<uint32_t> order_;
  std::vector<Keyed> keyed_;  // the object being opened, reused
  std::string indent_ = std::string("\n") + std::string(64, ' ');
};

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_WRITER_INTERNAL_H_

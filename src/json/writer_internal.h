// The JSON writer's machinery, shared by its single-threaded forms and the
// writing of one large array by two threads. Internal to the JSON module.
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

struct SharedArray;

// Writes values without recursion, so any depth the reader accepts (and
// more) is safe.
class Writer {
 public:
  Writer(Style style, std::string* out) : style_(style), out_(out) {}
  Writer(Style style, std::string* buffer, DrainFn drain, void* ctx)
      : style_(style), out_(buffer, drain, ctx) {}
  /// Text that Write puts after the value's.
  void SetTail(std::string_view tail) { tail_ = tail; }
  /// Has the items of `array` written by WriteSharedItems when they come.
  void Share(SharedArray* shared, const JsonValue* array) {
    shared_ = shared;
    shared_array_ = array;
  }
  void set_base_depth(size_t depth) { base_depth_ = depth; }

  Error Write(const JsonValue& root);
  /// Writes items[0, n) of an array into `*out` (cleared first), each with
  /// the comma before it unless it is the array's first (`first` is the
  /// index of items[0]) and the line feed; the items are at base depth.
  bool WriteItems(const JsonValue* items, size_t n, size_t first, std::string* out);
  const Error& error() const { return err_; }

 private:
  struct Frame {
    const JsonValue* container;
    uint32_t next;
    uint32_t count;
    uint32_t order_begin;  // where this object's member order starts in order_
    bool ordered;          // members are written in the order of order_
  };

  struct Keyed {
    uint64_t head;
    uint32_t index;
  };

  friend bool WriteSharedItems(SharedArray* shared, Writer* main);
  // Key order, then position: a strict order even with duplicate keys.
  static bool Less(const Keyed& a, const Keyed& b, std::span<const JsonMember> m);
  bool Emit(const JsonValue& v);
  // Writes until every frame opened is closed again.
  bool Drive();
  void Pop();
  void OpenObject(const JsonValue& v);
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
  // The key, quoted, and what follows it before the value.
  void PutKey(const JsonMember& m) {
    std::string_view key = m.key();
    if (style_ == Style::kDefault) {
      out_.Put(key);
      out_.Put(':');
      return;
    }
    size_t tail = style_ == Style::kIndented ? 2 : 1;
    if (!m.is_plain_key()) {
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
  std::string_view tail_;
  size_t base_depth_ = 0;  // the depth of the values written at the top
  SharedArray* shared_ = nullptr;
  const JsonValue* shared_array_ = nullptr;
  Sink out_;
  Error err_;
  std::vector<Frame> frames_;
  std::vector<uint32_t> order_;
  std::vector<Keyed> keyed_;  // the object being opened, reused
  std::string indent_ = std::string("\n") + std::string(64, ' ');
};

/// The array in `root` worth writing with two threads, or null: following
/// the container with the most elements a few levels down, an array with
/// enough items. Sets *depth to the depth of its items.
const JsonValue* FindSharedArray(const JsonValue& root, size_t* depth);

/// Starts a helper thread for the items of `array` (at depth `depth`).
/// Returns null when it cannot: then one thread writes everything.
SharedArray* StartSharedArray(const JsonValue* array, size_t depth, bool helper_first);
/// Stops the helper and frees what it used.
void EndSharedArray(SharedArray* shared);

/// The main writer's side, at the shared array right after its '[': writes
/// its items with the helper, in order, to the main writer's sink.
bool WriteSharedItems(SharedArray* shared, Writer* main);

/// WriteJsonIndentedDraining, where with `helper_first` the helper thread
/// writes all it can before the main writer starts (tests use it to make
/// sure both threads' text is in the result).
Error WriteIndentedShared(const JsonValue& v, std::string_view tail, DrainFn drain, void* ctx,
                          bool helper_first);

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_WRITER_INTERNAL_H_

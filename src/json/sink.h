// The output side of the JSON writers: a raw-cursor buffer over a
// std::string and the quoting of strings. Internal to the JSON module.
#ifndef TOVRENNA_JSON_SINK_H_
#define TOVRENNA_JSON_SINK_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tovrenna::json_internal {

/// Where a draining sink hands its text, one piece at a time.
using DrainFn = void (*)(void* ctx, std::string_view text);

/// Appends to a std::string through a raw cursor: the string is grown in
/// chunks ahead of the cursor and cut to the written length by Finish(), so
/// the hot loops pay for no per-call capacity bookkeeping. The string must
/// not be touched otherwise while the sink writes to it.
///
/// A draining sink instead hands its text to `drain` whenever its chunk is
/// full and reuses the chunk, so that a text of any size is made in a
/// buffer that stays in cache; it grows beyond a chunk only for a single
/// piece that is larger.
class Sink {
 public:
  /// Writes nowhere; assign a sink before writing.
  Sink() = default;
  explicit Sink(std::string* s) : s_(s), mark_(s->size()) { Sync(mark_); }
  Sink(std::string* s, DrainFn drain, void* ctx) : s_(s), mark_(s->size()), drain_(drain), ctx_(ctx) {
    Sync(mark_);
  }

  /// Makes room for `n` more bytes and returns where they go.
  char* Room(size_t n) {
    if (static_cast<size_t>(lim_ - cur_) < n) Grow(n);
    return cur_;
  }
  void Commit(char* end) { cur_ = end; }
  void Put(char c) {
    Room(1);
    *cur_++ = c;
  }
  void Put(const char* p, size_t n) {
    if (n == 0) return;  // an empty view may carry a null pointer, which memcpy must not get
    Room(n);
    std::memcpy(cur_, p, n);
    cur_ += n;
  }
  void Put(std::string_view s) { Put(s.data(), s.size()); }
  /// Puts text made elsewhere. A draining sink copies it when it fits in
  /// its chunk beside what it holds; otherwise it hands over what it holds
  /// and then `text` itself, uncopied.
  void Insert(std::string_view text);
  /// Cuts the string to what was written; a draining sink hands over the
  /// rest and leaves the string as it was before.
  void Finish() {
    if (drain_ != nullptr) {
      Drain();
      s_->resize(mark_);
      return;
    }
    s_->resize(static_cast<size_t>(cur_ - s_->data()));
  }
  /// Leaves the string as it was before (a draining sink may have handed
  /// over part of the text already).
  void Abandon() { s_->resize(mark_); }

 private:
  void Sync(size_t used) {
    cur_ = s_->data() + used;
    lim_ = s_->data() + s_->size();
  }
  void Drain() {
    char* start = s_->data() + mark_;
    if (cur_ != start) drain_(ctx_, std::string_view(start, static_cast<size_t>(cur_ - start)));
    cur_ = start;
  }
  // Makes room for n bytes: a draining sink hands over what it holds and
  // reuses its chunk, another grows the string.
  void Grow(size_t n);

  std::string* s_ = nullptr;
  size_t mark_ = 0;
  DrainFn drain_ = nullptr;
  void* ctx_ = nullptr;
  char* cur_ = nullptr;
  char* lim_ = nullptr;
};

/// Writes a string marked plain (JsonValue::is_plain): one copy between
/// quotation marks.
inline void PutPlain(std::string_view s, Sink* out) {
  size_t n = s.size();
  char* o = out->Room(n + 2);
  *o = '"';
  // An empty string may have a null data pointer, which memcpy must not get.
  if (n != 0) std::memcpy(o + 1, s.data(), n);
  o[n + 1] = '"';
  out->Commit(o + n + 2);
}

/// Writes `s` quoted, with the escapes of the JSON text form (also of
/// < > & and U+2028/U+2029, and U+FFFD for each byte of invalid UTF-8).
void PutQuoted(std::string_view s, Sink* out);

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_SINK_H_

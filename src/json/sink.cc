#include "json/sink.h"

#include <algorithm>

#include "json/tuning.h"
#include "base/hex.h"
#include "base/utf8.h"
#include "json/text.h"

namespace tovrenna::json_internal {
namespace {

// Where the plain run starting at p ends: at a byte needing an escape or
// a look at its UTF-8 sequence.
inline const char* PlainRunEnd(const char* p, const char* end) {
  return FindStringSpecial<kStopNonAscii | kStopHtml>(p, end);
}

// A draining sink's chunk holds a whole text of kDrainChunkBytes: Room()
// asks for at most this much beyond what is then written (a number's room,
// an indentation run), so such a text is handed over in one piece.
constexpr size_t kSlack = 64;
constexpr size_t kChunk = kDrainChunkBytes + kSlack;

}  // namespace

void Sink::Grow(size_t n) {
  auto used = static_cast<size_t>(cur_ - s_->data());
  size_t need = used + n;
  size_t limit = static_cast<size_t>(-1);
  if (drain_ != nullptr) {
    if (s_->size() - mark_ >= kChunk || need - mark_ > kChunk) {
      Drain();
      // Back to one chunk after a larger piece, so the buffer stays small.
      size_t use = std::max(n, kChunk);
      if (s_->size() - mark_ < use) s_->resize(mark_ + use);
      cur_ = s_->data() + mark_;
      lim_ = cur_ + use;
      return;
    }
    // The chunk grows to its full size as the text does, so that a short
    // text (most results) touches only the pages it needs.
    limit = mark_ + kChunk;
    need = std::max(need, mark_ + kFirstDrainChunkBytes);
  }
  // Doubling, not a chunk more: a short text (the default form of an error
  // member) must not cost a large buffer.
  if (need > s_->capacity()) s_->reserve(std::min(std::max(need, 2 * s_->capacity()), limit));
  // Zero-filling a chunk just before it is written keeps it in cache.
  s_->resize(std::min({s_->capacity(), std::max(need, used + kChunk), limit}));
  Sync(used);
}

void Sink::Insert(std::string_view text) {
  if (drain_ != nullptr && static_cast<size_t>(cur_ - (s_->data() + mark_)) + text.size() > kChunk) {
    Drain();
    drain_(ctx_, text);
    return;
  }
  Put(text);
}

void PutQuoted(std::string_view s, Sink* out) {
  const char* p = s.data();
  const char* end = p + s.size();
  // The common case, no byte needing care, is one copy between quotes.
  const char* stop = PlainRunEnd(p, end);
  char* o = out->Room(s.size() + 2);
  *o++ = '"';
  // An empty string may have a null data pointer, which memcpy must not get.
  if (stop != p) std::memcpy(o, p, static_cast<size_t>(stop - p));
  out->Commit(o + (stop - p));
  p = stop;
  while (p < end) {
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      size_t n = Utf8SequenceLength(p, end);
      if (n == 0) {
        out->Put("\\ufffd", 6);
        ++p;
      } else if (n == 3 && c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
                 (static_cast<unsigned char>(p[2]) & 0xFE) == 0xA8) {
        // U+2028 and U+2029 end lines in JavaScript source.
        out->Put(static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029", 6);
        p += 3;
      } else {
        out->Put(p, n);
        p += n;
      }
    } else {
      ++p;
      switch (c) {
        case '"': out->Put("\\\"", 2); break;
        case '\\': out->Put("\\\\", 2); break;
        case '\b': out->Put("\\b", 2); break;
        case '\f': out->Put("\\f", 2); break;
        case '\n': out->Put("\\n", 2); break;
        case '\r': out->Put("\\r", 2); break;
        case '\t': out->Put("\\t", 2); break;
        default: {
          // Other controls and the HTML-sensitive < > &.
          char esc[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 15]};
          out->Put(esc, 6);
        }
      }
    }
    const char* run = p;
    p = PlainRunEnd(p, end);
    out->Put(run, static_cast<size_t>(p - run));
  }
  out->Put('"');
}

}  // namespace tovrenna::json_internal

#include "json/tail_reader.h"

#include <algorithm>
#include <cstring>

#include "json/reader.h"
#include "json/text.h"

namespace tovrenna::json_internal {
namespace {

// A tail that runs this far past its start without a fault is taken to have
// started at a value, and is told; it looks for a cancel as often.
constexpr size_t kConfirmBytes = 64u << 10;
// Starts tried before the tail gives up.
constexpr int kMaxStarts = 16;

// Just past the string at p (a quotation mark), or null when the text ends
// first. It only finds the end; the parser then reads the string.
const char* SkipString(const char* p, const char* end) {
  for (++p;;) {
    p = FindStringSpecial<kStopQuoteBackslashControl>(p, end);
    if (p == end) return nullptr;
    if (*p == '"') return p + 1;
    if (*p == '\\' && ++p == end) return nullptr;
    ++p;
  }
}

}  // namespace

void Tail::Publish(const char* start) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (decided_) return;
    start_ = start;
    decided_ = true;
  }
  cv_.notify_all();
}

const char* Tail::WaitForStart() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return decided_; });
  return start_;
}

void Tail::WaitForFinish() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return finished_; });
}

// Reads from `start` on, keeping the levels it closes. Returns whether the
// tail is worth meeting.
bool Tail::ReadFrom(const char* start) {
  bool confirmed = false;
  const char* p = start;
  for (;;) {
    p = SkipJsonWhitespace(p, end_);
    if (p == end_) break;
    bool object = false;
    if (*p == '"') {
      const char* q = SkipString(p, end_);
      if (q == nullptr) break;
      q = SkipJsonWhitespace(q, end_);
      object = q < end_ && *q == ':';
    }
    Parser parser(begin_, p, end_, &arena_);
    parser.Enter(object);
    Result<Progress> r = Progress::kSuspended;
    while (r.ok() && r.value() == Progress::kSuspended) {
      if (cancel_.load(std::memory_order_relaxed)) return confirmed;
      if (!confirmed && static_cast<size_t>(parser.position() - start) >= kConfirmBytes) {
        Publish(start);
        confirmed = true;
      }
      size_t left = static_cast<size_t>(end_ - parser.position());
      parser.SuspendAfterComma(parser.position() + std::min(left, kConfirmBytes));
      r = parser.Run();
    }
    if (!r.ok()) break;
    levels_.push_back({parser.value(), parser.position()});
    max_depth_ = std::max(max_depth_, parser.max_depth() - 1);
    // Containers that close right after it have no elements in the tail.
    p = SkipJsonWhitespace(parser.position(), end_);
    while (p < end_ && (*p == ']' || *p == '}')) {
      levels_.push_back({*p == '}' ? JsonValue::EmptyObject() : JsonValue::EmptyArray(), p + 1});
      p = SkipJsonWhitespace(p + 1, end_);
    }
    if (p == end_ || *p != ',') break;
    ++p;
  }
  return confirmed || !levels_.empty();
}

void Tail::Read() {
  const char* from = search_from_;
  const char* start = nullptr;
  for (int i = 0; i < kMaxStarts && from < end_ && !cancel_.load(std::memory_order_relaxed); ++i) {
    const void* comma = std::memchr(from, ',', static_cast<size_t>(end_ - from));
    if (comma == nullptr) break;
    const char* s = static_cast<const char*>(comma) + 1;
    // A fresh arena for each start: nothing of a wrong one is kept. Its
    // blocks are large from the first, as the tree it replaces.
    levels_.clear();
    max_depth_ = 0;
    arena_ = JsonArena();
    arena_.ExpectLarge();
    if (ReadFrom(s)) {
      start = s;
      break;
    }
    from = s;
  }
  if (start == nullptr) levels_.clear();
  Publish(start);
  {
    std::lock_guard<std::mutex> lock(mu_);
    finished_ = true;
  }
  cv_.notify_all();
}

// At the tail's start: completes the parser's open containers with the ones
// the tail closed, where they match. Fails only as the parser would have
// failed on the same elements.
Error Tail::Adopt(Parser* parser, JsonArena* arena) {
  // Levels beyond the outermost open container are text after the value.
  size_t n = std::min(levels_.size(), parser->depth());
  for (size_t k = 0; k < n; ++k) {
    if (parser->IsObject(k) != levels_[k].rest.is_object()) return Error();
  }
  // Where the whole would nest too deep, the parser meets the limit itself.
  if (n == 0 || parser->depth() + max_depth_ > static_cast<size_t>(kJsonMaxDepth)) return Error();
  arena->Absorb(std::move(arena_));
  for (size_t k = 0; k < n; ++k) {
    if (Error e = parser->Complete(levels_[k].rest, levels_[k].end); !e.ok()) return e;
  }
  return Error();
}

Result<Progress> Tail::RunParser(Parser* parser, JsonArena* arena) {
  parser->SuspendAfterComma(search_from_);
  Result<Progress> r = parser->Run();
  while (r.ok() && r.value() == Progress::kSuspended) {
    const char* start = WaitForStart();
    if (start != nullptr && parser->position() < start) {
      parser->SuspendAfterComma(start - 1);  // the comma before the start
    } else {
      if (start != nullptr && parser->position() == start) {
        WaitForFinish();
        if (Error e = Adopt(parser, arena); !e.ok()) r = e;
      }
      cancel_.store(true, std::memory_order_relaxed);
      parser->SuspendAfterComma(end_);  // never again
    }
    if (r.ok()) r = parser->Run();
  }
  cancel_.store(true, std::memory_order_relaxed);
  return r;
}

Result<JsonValue> ReadJsonValueTailFirst(std::string_view text, JsonArena* arena, size_t* consumed,
                                         size_t search_from) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  Tail tail(begin, end, begin + std::min(search_from, text.size()));
  tail.Read();
  Parser parser(begin, begin, end, arena);
  Result<Progress> r = tail.RunParser(&parser, arena);
  if (!r.ok()) return r.error();
  if (consumed) *consumed = parser.offset();
  return parser.value();
}

}  // namespace tovrenna::json_internal

// The two halves meet at a suspension of the main parser: it stops right
// after the first comma at or beyond the tail's search start, and there it
// either finds the tail's start (and completes its open containers with the
// ones the tail closed) or has passed it (and reads on alone).
//
// The tail does not know which containers it is in. It reads one level at a
// time as inside a container of the kind its first element tells (a key and
// a colon make an object), up to that container's closing bracket, and
// keeps each such container. A start inside a string is never met by the
// main parser and only costs the helper's time.
#include "json/split_reader.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/fast_paths.h"
#include "json/parser.h"
#include "json/reader.h"
#include "json/text.h"

namespace tovrenna::json_internal {
namespace {

// A tail that runs this far past its start without a fault is taken to have
// started at a value, and is published; it looks for a cancel as often.
constexpr size_t kConfirmBytes = 64u << 10;
// Starts tried before the tail gives up.
constexpr int kMaxStarts = 16;

// A container that the tail saw close without seeing it open.
struct TailLevel {
  JsonValue rest;   // the elements the tail read of it, as an array or object
  const char* end;  // just past its closing bracket
};

struct Tail {
  const char* begin = nullptr;
  const char* end = nullptr;
  const char* search_from = nullptr;  // the first candidate comma is at or after this

  std::mutex mu;
  std::condition_variable cv;
  const char* start = nullptr;  // guarded by mu: where the tail started
  bool decided = false;         // guarded by mu: start is final (null: no tail)
  std::atomic<bool> cancel{false};

  // Written by the tail, read by the main parser after joining it.
  std::vector<TailLevel> levels;  // innermost first
  size_t max_depth = 0;           // the deepest nesting within one level
  JsonArena arena;
};

void Publish(Tail* t, const char* start) {
  {
    std::lock_guard<std::mutex> lock(t->mu);
    if (t->decided) return;
    t->start = start;
    t->decided = true;
  }
  t->cv.notify_all();
}

const char* WaitForStart(Tail* t) {
  std::unique_lock<std::mutex> lock(t->mu);
  t->cv.wait(lock, [t] { return t->decided; });
  return t->start;
}

const char* SkipWs(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  return p;
}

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

// Reads the tail from `start` on, keeping the levels it closes. Returns
// whether the tail is worth publishing.
bool ReadTail(Tail* t, const char* start) {
  bool confirmed = false;
  const char* p = start;
  for (;;) {
    p = SkipWs(p, t->end);
    if (p == t->end) break;
    bool object = false;
    if (*p == '"') {
      const char* q = SkipString(p, t->end);
      if (q == nullptr) break;
      q = SkipWs(q, t->end);
      object = q < t->end && *q == ':';
    }
    Parser parser(t->begin, p, t->end, &t->arena);
    parser.Enter(object);
    Result<Progress> r = Progress::kSuspended;
    while (r.ok() && r.value() == Progress::kSuspended) {
      if (t->cancel.load(std::memory_order_relaxed)) return confirmed;
      if (!confirmed && static_cast<size_t>(parser.position() - start) >= kConfirmBytes) {
        Publish(t, start);
        confirmed = true;
      }
      size_t left = static_cast<size_t>(t->end - parser.position());
      parser.SuspendAfterComma(parser.position() + std::min(left, kConfirmBytes));
      r = parser.Run();
    }
    if (!r.ok()) break;
    t->levels.push_back({parser.value(), parser.position()});
    t->max_depth = std::max(t->max_depth, parser.max_depth() - 1);
    // Containers that close right after it have no elements in the tail.
    p = SkipWs(parser.position(), t->end);
    while (p < t->end && (*p == ']' || *p == '}')) {
      t->levels.push_back({*p == '}' ? JsonValue::EmptyObject() : JsonValue::EmptyArray(), p + 1});
      p = SkipWs(p + 1, t->end);
    }
    if (p == t->end || *p != ',') break;
    ++p;
  }
  return confirmed || !t->levels.empty();
}

void RunTail(Tail* t) {
  const char* from = t->search_from;
  const char* start = nullptr;
  for (int i = 0; i < kMaxStarts && from < t->end && !t->cancel.load(std::memory_order_relaxed); ++i) {
    const void* comma = std::memchr(from, ',', static_cast<size_t>(t->end - from));
    if (comma == nullptr) break;
    const char* s = static_cast<const char*>(comma) + 1;
    // A fresh arena for each start: nothing of a wrong one is kept.
    t->levels.clear();
    t->max_depth = 0;
    t->arena = JsonArena();
    if (ReadTail(t, s)) {
      start = s;
      break;
    }
    from = s;
  }
  if (start == nullptr) t->levels.clear();
  Publish(t, start);
}

void* TailThread(void* t) {
  RunTail(static_cast<Tail*>(t));
  return nullptr;
}

// At the tail's start: completes the main parser's open containers with the
// ones the tail closed, where they match. Fails only as the main parser
// would have failed on the same elements.
Error Adopt(Parser* main, Tail* t, JsonArena* arena) {
  // Levels beyond the outermost open container are text after the value.
  size_t n = std::min(t->levels.size(), main->depth());
  for (size_t k = 0; k < n; ++k) {
    if (main->IsObject(k) != t->levels[k].rest.is_object()) return Error();
  }
  // Where the whole would nest too deep, the main parser meets the limit.
  if (n == 0 || main->depth() + t->max_depth > static_cast<size_t>(kJsonMaxDepth)) return Error();
  arena->Absorb(std::move(t->arena));
  for (size_t k = 0; k < n; ++k) {
    if (Error e = main->Complete(t->levels[k].rest, t->levels[k].end); !e.ok()) return e;
  }
  return Error();
}

}  // namespace

Result<JsonValue> ReadJsonValueSplit(std::string_view text, JsonArena* arena, size_t* consumed,
                                     size_t search_from, SplitMode mode) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  Parser parser(begin, begin, end, arena);
  Tail t;
  t.begin = begin;
  t.end = end;
  t.search_from = begin + std::min(search_from, text.size());
  pthread_t thread{};
  bool running = false;
  if (!kThreads || mode == SplitMode::kTailFirst) {
    RunTail(&t);
  } else if (pthread_create(&thread, nullptr, TailThread, &t) == 0) {
    running = true;
  } else {
    return parser.Parse(consumed);  // without a second thread one parser reads it all
  }
  auto join = [&] {
    if (running) pthread_join(thread, nullptr);
    running = false;
  };
  parser.SuspendAfterComma(t.search_from);
  Result<Progress> r = parser.Run();
  while (r.ok() && r.value() == Progress::kSuspended) {
    const char* start = WaitForStart(&t);
    if (start != nullptr && parser.position() < start) {
      parser.SuspendAfterComma(start - 1);  // the comma before the start
    } else {
      if (parser.position() == start) {
        join();
        if (Error e = Adopt(&parser, &t, arena); !e.ok()) r = e;
      }
      t.cancel.store(true, std::memory_order_relaxed);
      parser.SuspendAfterComma(end);
    }
    if (r.ok()) r = parser.Run();
  }
  t.cancel.store(true, std::memory_order_relaxed);
  join();
  if (!r.ok()) return r.error();
  if (consumed) *consumed = static_cast<size_t>(parser.position() - begin);
  return parser.value();
}

}  // namespace tovrenna::json_internal

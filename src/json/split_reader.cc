// Reading a large text in two halves: a second thread parses from a comma
// near the middle on while the main parser reads from the start, and the
// main parser takes over that work when it reaches the same comma.
//
// The result is the same as one parser's in every case, errors included:
// the tail parse is only adopted where it started at a value, and only the
// containers it closed without a fault; anything else the main parser reads
// itself.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "json/parser.h"
#include "json/reader.h"

namespace tovrenna::json_internal {
namespace {

// A tail parse that runs this far past its start without a fault is taken
// to have started at a value, and is published.
constexpr size_t kConfirmBytes = 64u << 10;
// Starts tried before the second thread gives up.
constexpr int kMaxStarts = 16;

void* TailThread(void* job) {
  RunTailParse(static_cast<SplitJob*>(job));
  return nullptr;
}

}  // namespace

bool Parser::ParseTail(SplitJob* job) {
  const char* const start = p_;
  enum class Kind { kUnknown, kArray, kObject };
  // The kind of the innermost container not closed yet; the tail learns it
  // from its first element (a key and a colon make an object) or from the
  // bracket that closes it.
  Kind kind = Kind::kUnknown;
  bool published = false;
  auto publish = [&] {
    if (!published) job->start.store(start, std::memory_order_relaxed);
    published = true;
  };
  // The stacks hold the elements of the current level below any frame.
  while (!job->cancel.load(std::memory_order_relaxed)) {
    SkipWs();
    if (p_ == end_) break;
    bool have_value = false;
    if (kind == Kind::kObject) {
      if (!BeginMember()) break;
    } else if (kind == Kind::kUnknown && *p_ == '"') {
      std::string_view s;
      bool plain = false;
      if (!ParseString(&s, &plain)) break;
      const char* after = p_;
      SkipWs();
      if (p_ < end_ && *p_ == ':') {
        ++p_;
        kind = Kind::kObject;
        PushMember(s, plain);
      } else {
        kind = Kind::kArray;
        p_ = after;
        items_.push_back(plain ? JsonValue::PlainString(s) : JsonValue::String(s));
        have_value = true;
      }
    } else {
      kind = Kind::kArray;
    }
    if (!have_value) {
      Result<JsonValue> v = Parse(nullptr);
      if (!v.ok()) break;
      if (kind == Kind::kObject) {
        members_.back().set_value(v.value());
      } else {
        items_.push_back(v.value());
      }
    }
    if (static_cast<size_t>(p_ - start) >= kConfirmBytes) publish();

    SkipWs();
    if (p_ == end_) break;
    char c = *p_;
    // Every container that closes here was opened before the start.
    while (c == ']' || c == '}') {
      bool object = c == '}';
      if (kind != Kind::kUnknown && (kind == Kind::kObject) != object) break;
      TailLevel level;
      level.object = object;
      if (object) {
        JsonValue o = arena_->MakeObject(members_);
        level.members = o.members().data();
        level.count = members_.size();
        members_.clear();
      } else {
        JsonValue a = arena_->MakeArray(items_);
        level.items = a.items().data();
        level.count = items_.size();
        items_.clear();
      }
      level.end = ++p_;
      job->levels.push_back(level);
      kind = Kind::kUnknown;
      SkipWs();
      if (p_ == end_) break;
      c = *p_;
    }
    if (p_ == end_ || c != ',') break;
    ++p_;
  }
  job->max_frames = max_frames_;
  if (!job->levels.empty()) publish();
  return published;
}

void RunTailParse(SplitJob* job) {
  const char* from = job->search_from;
  const char* limit = job->text_end;
  for (int i = 0; i < kMaxStarts && from < limit && !job->cancel.load(std::memory_order_relaxed); ++i) {
    const void* comma = std::memchr(from, ',', static_cast<size_t>(limit - from));
    if (comma == nullptr) return;
    const char* start = static_cast<const char*>(comma) + 1;
    // A fresh parser and arena for each start: nothing of a wrong one is kept.
    job->levels.clear();
    job->arena = JsonArena();
    Parser tail(job->text_begin, start, job->text_end, &job->arena);
    if (tail.ParseTail(job)) return;
    from = start;
  }
  job->levels.clear();
}

void JoinTailParse(SplitJob* job) {
  if (!job->running) return;
  pthread_join(job->thread, nullptr);
  job->running = false;
}

Parser::Adoption Parser::Adopt(SplitJob* split, JsonValue* v) {
  JoinTailParse(split);
  const std::vector<TailLevel>& levels = split->levels;
  // Levels beyond the outermost container are bytes after the value.
  size_t n = std::min(levels.size(), frames_.size());
  if (n == 0) return Adoption::kNone;
  for (size_t k = 0; k < n; ++k) {
    if (frames_[frames_.size() - 1 - k].object != levels[k].object) return Adoption::kNone;
  }
  // Where the whole would nest too deep, the main parser meets the limit.
  if (frames_.size() + split->max_frames > static_cast<size_t>(kJsonMaxDepth)) return Adoption::kNone;
  arena_->Absorb(std::move(split->arena));
  for (size_t k = 0; k < n; ++k) {
    const Frame f = frames_.back();
    const TailLevel& level = levels[k];
    if (f.object) {
      if (k > 0) members_.back().set_value(*v);
      members_.insert(members_.end(), level.members, level.members + level.count);
    } else {
      if (k > 0) items_.push_back(*v);
      items_.insert(items_.end(), level.items, level.items + level.count);
    }
    if (!Close(f, v)) return Adoption::kFailed;
    frames_.pop_back();
  }
  p_ = levels[n - 1].end;
  return Adoption::kAdopted;
}

Result<JsonValue> ReadJsonValueSplit(std::string_view text, JsonArena* arena, size_t* consumed,
                                     size_t search_from, bool tail_first) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  SplitJob job;
  job.text_begin = begin;
  job.text_end = end;
  job.search_from = begin + std::min(search_from, text.size());
  if (tail_first) {
    // On this thread: a second one would only be waited for, and under
    // AddressSanitizer each thread started keeps memory for good, which a
    // fuzzer calling this once per input soon counts in gigabytes.
    RunTailParse(&job);
  } else {
    // Without a second thread the main parser simply reads it all.
    job.running = pthread_create(&job.thread, nullptr, TailThread, &job) == 0;
  }
  Parser parser(begin, begin, end, arena);
  Result<JsonValue> v = parser.Parse(consumed, &job);
  job.cancel.store(true, std::memory_order_relaxed);
  JoinTailParse(&job);
  return v;
}

}  // namespace tovrenna::json_internal

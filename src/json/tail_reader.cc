#include "json/tail_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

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

template <typename Between>
Result<Progress> Tail::RunMeeting(Parser* parser, JsonArena* arena, Tail** meet, size_t step, Between between,
                                  long* taken) {
  enum class Phase { kSearch, kApproach, kDone };
  Tail* const next = *meet;
  Phase phase = next != nullptr ? Phase::kSearch : Phase::kDone;
  const char* start = nullptr;  // where next started, once it has told
  for (;;) {
    // Stop right after the first comma at or beyond the search point, then
    // after the comma before next's start, and then no more.
    const char* target = phase == Phase::kSearch ? next->search_from_ : phase == Phase::kApproach ? start - 1 : nullptr;
    const char* at = target;
    if (step != 0) {
      const char* s = parser->position() + std::min(step, static_cast<size_t>(parser->end() - parser->position()));
      if (at == nullptr || s < at) at = s;
    }
    parser->SuspendAfterComma(at != nullptr ? at : parser->end());
    Result<Progress> r = parser->Run();
    // The value's end, or a failure, before the meeting was decided leaves
    // it to the caller: a tail's next level may yet meet next.
    if (!r.ok() || r.value() != Progress::kSuspended) return r;
    if (target != nullptr && parser->position() > target) {
      if (phase == Phase::kSearch) {
        start = next->WaitForStart();
        if (start != nullptr && parser->position() < start) {
          phase = Phase::kApproach;
          continue;
        }
      }
      // Met at its start, or passed: either way next is done with, once it
      // has finished where it was met.
      *meet = nullptr;
      phase = Phase::kDone;
      if (start != nullptr && parser->position() == start) {
        next->WaitForFinish();
        Result<long> used = next->Adopt(parser, arena);
        if (!used.ok()) return used.error();
        if (taken != nullptr) *taken = used.value();
      } else {
        next->cancel_.store(true, std::memory_order_relaxed);
      }
      continue;
    }
    if (!between()) return Progress::kSuspended;
  }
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
    bool cancelled = false;
    long taken = -1;
    Tail* const met = meet_;
    Result<Progress> r = RunMeeting(
        &parser, &arena_, &meet_, kConfirmBytes,
        [&] {
          if (cancel_.load(std::memory_order_relaxed)) {
            cancelled = true;
            return false;
          }
          if (!confirmed && static_cast<size_t>(parser.position() - start) >= kConfirmBytes) {
            Publish(start);
            confirmed = true;
          }
          return true;
        },
        &taken);
    if (cancelled) return confirmed;
    if (!r.ok()) break;
    levels_.push_back({parser.value(), parser.position()});
    max_depth_ = std::max(max_depth_, parser.max_depth() - 1);
    p = parser.position();
    if (taken >= 0) {
      // The later tail's levels past those that closed this one are the
      // ones this tail would read next, read from the same point.
      max_depth_ = std::max(max_depth_, parser.max_depth() - 1 + met->max_depth_);
      levels_.insert(levels_.end(), met->levels_.begin() + taken, met->levels_.end());
      p = levels_.back().end;
    }
    // Containers that close right after it have no elements in the tail.
    p = SkipJsonWhitespace(p, end_);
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
  meet_ = next_;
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
  // Never met: its work is not wanted.
  if (meet_ != nullptr) meet_->cancel_.store(true, std::memory_order_relaxed);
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
Result<long> Tail::Adopt(Parser* parser, JsonArena* arena) {
  // Levels beyond the outermost open container are text after the value
  // (or, for a tail's own parser, the levels that tail reads next).
  size_t n = std::min(levels_.size(), parser->depth());
  for (size_t k = 0; k < n; ++k) {
    if (parser->IsObject(k) != levels_[k].rest.is_object()) return -1;
  }
  // Where the whole would nest too deep, the parser meets the limit itself.
  if (n == 0 || parser->depth() + max_depth_ > static_cast<size_t>(kJsonMaxDepth)) return -1;
  arena->Absorb(std::move(arena_));
  for (size_t k = 0; k < n; ++k) {
    if (Error e = parser->Complete(levels_[k].rest, levels_[k].end); !e.ok()) return e;
  }
  return static_cast<long>(n);
}

Result<Progress> Tail::RunParser(Parser* parser, JsonArena* arena) {
  Tail* meet = this;
  Result<Progress> r = RunMeeting(parser, arena, &meet, 0, [] { return true; }, nullptr);
  cancel_.store(true, std::memory_order_relaxed);
  return r;
}

Result<JsonValue> ReadJsonValueTailsFirst(std::string_view text, JsonArena* arena, size_t* consumed,
                                          std::span<const size_t> search_from) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  std::vector<std::unique_ptr<Tail>> tails(search_from.size());
  for (size_t i = tails.size(); i-- > 0;) {
    Tail* next = i + 1 < tails.size() ? tails[i + 1].get() : nullptr;
    tails[i] = std::make_unique<Tail>(begin, end, begin + std::min(search_from[i], text.size()), next);
  }
  for (size_t i = tails.size(); i-- > 0;) tails[i]->Read();
  Parser parser(begin, begin, end, arena);
  Result<Progress> r = tails.empty() ? parser.Run() : tails[0]->RunParser(&parser, arena);
  if (!r.ok()) return r.error();
  if (consumed) *consumed = parser.offset();
  return parser.value();
}

}  // namespace tovrenna::json_internal

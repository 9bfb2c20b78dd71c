#include "json/tail_reader.h"

#include <algorithm>
#include <cstring>

#include "json/reader.h"
#include "json/text.h"
#include "json/tuning.h"

namespace tovrenna::json_internal {
namespace {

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
        start = next->hand_off_->AwaitStart();
        if (start != nullptr && parser->position() < start) {
          phase = Phase::kApproach;
          continue;
        }
      }
      // Met at its start, or passed: either way next is done with.
      *meet = nullptr;
      phase = Phase::kDone;
      Result<long> used = MeetOrPass(parser, arena, next, start);
      if (!used.ok()) return used.error();
      if (taken != nullptr) *taken = used.value();
      continue;
    }
    if (!between()) return Progress::kSuspended;
  }
}

Result<long> Tail::MeetOrPass(Parser* parser, JsonArena* arena, Tail* next, const char* start) {
  if (start == nullptr || parser->position() != start) {
    next->hand_off_->Cancel();
    return -1;
  }
  // Met at its start, once it has finished.
  next->hand_off_->AwaitFinished();
  return next->Adopt(parser, arena);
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
        &parser, &arena_, &meet_, kTailConfirmBytes,
        [&] {
          if (hand_off_->cancelled()) {
            cancelled = true;
            return false;
          }
          if (!confirmed && static_cast<size_t>(parser.position() - start) >= kTailConfirmBytes) {
            hand_off_->TellStart(start);
            confirmed = true;
          }
          return true;
        },
        &taken);
    if (cancelled) return confirmed;
    if (!r.ok()) break;
    p = KeepLevel(parser, met, taken);
    if (p == nullptr) break;
  }
  return confirmed || !levels_.empty();
}

const char* Tail::KeepLevel(const Parser& parser, const Tail* met, long taken) {
  levels_.push_back({parser.value(), parser.position()});
  max_depth_ = std::max(max_depth_, parser.max_depth() - 1);
  const char* p = parser.position();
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
  if (p == end_ || *p != ',') return nullptr;
  return p + 1;
}

void Tail::Read() {
  meet_ = next_;
  const char* from = search_from_;
  const char* start = nullptr;
  for (int i = 0; i < kTailMaxStarts && from < end_ && !hand_off_->cancelled(); ++i) {
    const void* comma = std::memchr(from, ',', static_cast<size_t>(end_ - from));
    if (comma == nullptr) break;
    const char* s = static_cast<const char*>(comma) + 1;
    // A fresh arena for each start: nothing of a wrong one is kept. Its
    // blocks are large from the first, as the tree it replaces, where there
    // is a huge page's worth left to read: a short text's tails (tests,
    // fuzzing) would each reserve one for a few bytes.
    levels_.clear();
    max_depth_ = 0;
    arena_ = JsonArena();
    if (static_cast<size_t>(end_ - s) >= kHugePageBytes) arena_.ExpectLarge();
    if (ReadFrom(s)) {
      start = s;
      break;
    }
    from = s;
  }
  if (start == nullptr) levels_.clear();
  // Never met: its work is not wanted.
  if (meet_ != nullptr) meet_->hand_off_->Cancel();
  // Its tree is complete: the rest of its last block is not kept resident.
  arena_.ReleaseUnused();
  hand_off_->TellStart(start);
  hand_off_->TellFinished();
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
  hand_off_->Cancel();
  return r;
}

std::vector<std::unique_ptr<Tail>> MakeTailChain(const char* begin, const char* end,
                                                 std::span<const char* const> search_from,
                                                 std::span<TailHandOff* const> hand_offs) {
  std::vector<std::unique_ptr<Tail>> tails(search_from.size());
  for (size_t i = tails.size(); i-- > 0;) {
    Tail* next = i + 1 < tails.size() ? tails[i + 1].get() : nullptr;
    TailHandOff* hand_off = hand_offs.empty() ? nullptr : hand_offs[i];
    tails[i] = std::make_unique<Tail>(begin, end, search_from[i], next, hand_off);
  }
  return tails;
}

}  // namespace tovrenna::json_internal

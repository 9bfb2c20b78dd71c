// The parser's structure: containers, members and where a run stops. The
// scalars (strings, numbers, literals) and the error texts are in
// parser_tokens.cc.
#include "json/parser.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "json/reader.h"

namespace tovrenna::json_internal {

// Reads JSON text as a state machine: Run alternates between reading a value and reading what
// follows it, with open containers on frames_ in place of recursion. A finished value goes through
// HandUp to the innermost container, or becomes the result when none is open. When a container
// ends, Close moves its elements from the shared slot stacks into the arena, and the container is
// handed up in the same way. A run that stops early leaves p_, state_ and the stacks such that the
// next Run or Complete can go on from them.
Error Parser::TooMany() { return Error::Msg("more than 4294967295 elements in one array, object or string"); }

inline Error Parser::BeginMember() {
  if (p_ == end_) return Eof();
  if (*p_ != '"') return Syntax(p_, "looking for beginning of object key string");
  Result<JsonValue> key = ParseString();
  if (!key.ok()) return key.error();
  SkipWs();
  if (p_ == end_) return Eof();
  if (*p_ != ':') return Syntax(p_, "after object key");
  ++p_;
  // Pushed only once the colon is passed: a member cut before that is read again from its
  // quotation mark, and an earlier push would leave its key on the stacks twice.
  PushMember(key.value());
  return Error();
}

void Parser::PushMember(const JsonValue& key) {
  std::string_view k = key.str();
  const int id = keys_.Find(k);
  if (id >= 0) {
    // The null slot holds the member's place until Add overwrites it with the value. member_slots_
    // and member_keys_ grow together, so one index serves both.
    member_slots_.push_back(kSlotNull);
    member_keys_.push_back(static_cast<uint16_t>(id));
    return;
  }
  // A key without a number: the member waits on the spill stack.
  member_slots_.push_back(SpillSlot(spilled_members_.size()));
  member_keys_.push_back(kNoKey);
  frames_.back().spilled = true;
  if (k.size() >= kJsonMaxInlineKey) {
    spilled_members_.push_back(arena_->MakeMember(k, JsonValue()));
  } else if (key.is_plain()) {
    spilled_members_.push_back(JsonMember::PlainKey(k, JsonValue()));
  } else {
    spilled_members_.push_back(JsonMember(k, JsonValue()));
  }
}

// Add calls this when the key has a number but the value fits no slot. The key is taken from the
// pool before its number is overwritten, and the new member holds null until the caller sets its
// value.
JsonMember& Parser::SpillMember() {
  const PooledKey& k = PooledKeyOf(member_keys_.back());
  const std::string_view key(k.data, k.size);
  member_slots_.back() = SpillSlot(spilled_members_.size());
  member_keys_.back() = kNoKey;
  frames_.back().spilled = true;
  spilled_members_.push_back(k.plain ? JsonMember::PlainKey(key, JsonValue()) : JsonMember(key, JsonValue()));
  return spilled_members_.back();
}

JsonValue Parser::CloseArray(const Frame& f) {
  const size_t n = item_slots_.size() - f.start;
  const uint64_t* slots = item_slots_.data() + f.start;
  if (n == 0) return JsonValue::EmptyArray();
  // Slots can be copied as they are only if none refers to the spill stack, whose entries are
  // dropped when the container closes. Otherwise each element is widened to a JsonValue.
  if (!f.spilled && n <= kSlotMaxSize) {
    auto* p = static_cast<uint64_t*>(arena_->Allocate(n * sizeof(uint64_t)));
    std::memcpy(p, slots, n * sizeof(uint64_t));
    return JsonValue::CompactContainer(false, p, static_cast<uint32_t>(n));
  }
  auto* p = static_cast<JsonValue*>(arena_->Allocate(n * sizeof(JsonValue)));
  for (size_t i = 0; i < n; ++i) {
    new (p + i) JsonValue(TagOf(slots[i]) == kSlotSpill ? spilled_items_[SpillIndex(slots[i])]
                                                        : JsonValue::FromSlot(slots[i]));
  }
  // Containers nested in this one have closed and cut off their own entries, so what lies beyond
  // spill_start is this array's, and the loop above has copied it.
  spilled_items_.resize(f.spill_start);
  return JsonValue::Array({p, n});
}

JsonValue Parser::CloseObject(const Frame& f) {
  const size_t n = member_slots_.size() - f.start;
  const uint64_t* slots = member_slots_.data() + f.start;
  const uint16_t* keys = member_keys_.data() + f.start;
  if (n == 0) return JsonValue::EmptyObject();
  if (!f.spilled && n <= kSlotMaxSize) {
    // One allocation has room for the slots and the key numbers: 3 members take 3 * (8 + 2) = 30
    // bytes.
    auto* p = static_cast<uint64_t*>(arena_->Allocate(n * (sizeof(uint64_t) + sizeof(uint16_t))));
    std::memcpy(p, slots, n * sizeof(uint64_t));
    std::memcpy(const_cast<uint16_t*>(KeyIdsOf(p, n)), keys, n * sizeof(uint16_t));
    return JsonValue::CompactContainer(true, p, static_cast<uint32_t>(n));
  }
  auto* p = static_cast<JsonMember*>(arena_->Allocate(n * sizeof(JsonMember)));
  for (size_t i = 0; i < n; ++i) {
    // Tested before the key number is used, because a spilled member has kNoKey there and carries
    // its own key.
    if (TagOf(slots[i]) == kSlotSpill) {
      new (p + i) JsonMember(spilled_members_[SpillIndex(slots[i])]);
    } else {
      const PooledKey& k = PooledKeyOf(keys[i]);
      const std::string_view key(k.data, k.size);
      const JsonValue v = JsonValue::FromSlot(slots[i]);
      new (p + i) JsonMember(k.plain ? JsonMember::PlainKey(key, v) : JsonMember(key, v));
    }
  }
  spilled_members_.resize(f.spill_start);
  return JsonValue::Object({p, n});
}

Result<JsonValue> Parser::Close() {
  const Frame f = frames_.back();
  frames_.pop_back();
  JsonValue v;
  if (f.object) {
    if (member_slots_.size() - f.start > kMaxCount) return TooMany();
    v = CloseObject(f);
    // Cutting the stacks back makes the parent's pending member the last one again, which is where
    // Add puts the value. In {"a":{"b":1}} the slot of "b" goes, and the inner object lands in
    // that of "a".
    member_slots_.resize(f.start);
    member_keys_.resize(f.start);
  } else {
    if (item_slots_.size() - f.start > kMaxCount) return TooMany();
    v = CloseArray(f);
    item_slots_.resize(f.start);
  }
  return v;
}

Result<JsonValue> Parser::Parse(size_t* consumed) {
  // After a comma p_ is at most end_, so the test p_ > suspend_ cannot succeed and the run is not
  // suspended.
  suspend_ = end_;
  Result<Progress> r = Run();
  if (!r.ok()) return r.error();
  if (consumed) *consumed = Offset(p_);
  return value_;
}

void Parser::Enter(bool object) {
  Open(object);
  state_ = object ? State::kMember : State::kValue;
}

Error Parser::Complete(const JsonValue& rest, const char* end) {
  if (frames_.back().object) {
    for (const JsonMember& m : rest.members()) {
      PushMember(m.is_plain_key() ? JsonValue::PlainString(m.key()) : JsonValue::String(m.key()));
      Add(m.value());
    }
  } else {
    for (const JsonValue& v : rest.items()) Add(v);
  }
  p_ = end;
  Result<JsonValue> closed = Close();
  if (!closed.ok()) return closed.error();
  // With no parent left, HandUp has already set kComplete, which must stay. Otherwise a comma or
  // the parent's end comes next, not the element that state_ announced at the suspension.
  if (!HandUp(closed.value())) state_ = State::kNext;
  return Error();
}

Result<Progress> Parser::Stop(Error e, const char* at, State state) {
  if (!hit_end_ || final_) return e;
  // Cleared so that a syntax error in a later run is not taken for another cut. Going back to `at`
  // makes the next run read the whole token again.
  hit_end_ = false;
  p_ = at;
  state_ = state;
  return Progress::kNeedMore;
}

// Each state reads on from p_ until the run ends (true, with *end set) or
// the next state begins (false).

[[gnu::always_inline]] inline bool Parser::ReadMemberKey(Result<Progress>* end) {
  SkipWs();
  const char* at = p_;
  if (Error e = BeginMember(); !e.ok()) return Ends(end, Stop(std::move(e), at, State::kMember));
  return false;
}

// From a value's start to its end, opening the containers it starts with;
// the value goes to its container (false: kNext follows) or is the result.
[[gnu::always_inline]] inline bool Parser::ReadValue(Result<Progress>* end) {
  for (;;) {
    SkipWs();
    const char* at = p_;  // where the token being read starts
    if (p_ == end_) return Ends(end, Stop(Eof(), at, State::kValue));
    JsonValue v;
    switch (*p_) {
      case '{':
      case '[': {
        // Checked before looking for the closing bracket, so even an empty container fails when
        // kJsonMaxDepth are open.
        if (frames_.size() >= static_cast<size_t>(kJsonMaxDepth)) {
          return Ends(end, Error::Msg("exceeded max depth of " + std::to_string(kJsonMaxDepth)));
        }
        const bool object = *p_ == '{';
        ++p_;
        SkipWs();
        // Nothing has been opened yet, so starting again at the bracket does not leave a second
        // frame.
        if (p_ == end_) return Ends(end, Stop(Eof(), at, State::kValue));
        // An empty container gets no frame. A closing bracket is accepted here only directly after
        // the opening one; in [1,] the value read after the comma meets ']' and fails.
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          v = object ? JsonValue::EmptyObject() : JsonValue::EmptyArray();
          break;
        }
        Open(object);
        if (object && ReadMemberKey(end)) return true;
        continue;
      }
      case '"': {
        Result<JsonValue> s = ParseString();
        if (!s.ok()) return Ends(end, Stop(s.error(), at, State::kValue));
        v = s.value();
        break;
      }
      case 't':
      case 'f':
      case 'n': {
        Result<JsonValue> l = ParseLiteral();
        if (!l.ok()) return Ends(end, Stop(l.error(), at, State::kValue));
        v = l.value();
        break;
      }
      default: {
        if (*p_ != '-' && (*p_ < '0' || *p_ > '9')) return Ends(end, Syntax(p_, "looking for beginning of value"));
        Result<JsonValue> n = ParseNumber();
        if (!n.ok()) return Ends(end, Stop(n.error(), at, State::kValue));
        v = n.value();
      }
    }
    return HandUp(v) && Ends(end, Progress::kComplete);
  }
}

// After an element: a comma (false: the next element follows, a member's
// key read already), or the ends of the containers that close there.
[[gnu::always_inline]] inline bool Parser::ReadAfterElement(Result<Progress>* end) {
  for (;;) {
    SkipWs();
    if (p_ == end_) return Ends(end, Stop(Eof(), p_, State::kNext));
    const bool object = frames_.back().object;
    if (*p_ == ',') {
      ++p_;
      // p_ is already past the comma, so a comma exactly at suspend_ stops the run: with suspend_
      // at offset 10, a comma at 10 gives 11 > 10, while one at 9 gives 10 and reading goes on.
      if (p_ > suspend_) {
        state_ = object ? State::kMember : State::kValue;
        return Ends(end, Progress::kSuspended);
      }
      return object && ReadMemberKey(end);
    }
    if (*p_ != (object ? '}' : ']')) {
      return Ends(end, Syntax(p_, object ? "after object key:value pair" : "after array element"));
    }
    ++p_;
    Result<JsonValue> closed = Close();
    if (!closed.ok()) return Ends(end, closed.error());
    // Goes round again while a parent is open, so a run of brackets such as ]]} closes one
    // container per pass.
    if (HandUp(closed.value())) return Ends(end, Progress::kComplete);
  }
}

Result<Progress> Parser::Run() {
  Result<Progress> end = Progress::kComplete;
  if (state_ == State::kComplete) return end;
  // state_ is not kept up to date while reading, only where a run stops or the value completes.
  // After this key it still says kMember, so the loop below starts with the member's value.
  if (state_ == State::kMember && ReadMemberKey(&end)) return end;
  // Each state's code once in the loop: a copy of it per way in cost
  // the reading benchmark several per cent.
  for (bool value_next = state_ != State::kNext;; value_next = true) {
    if (value_next && ReadValue(&end)) return end;
    if (ReadAfterElement(&end)) return end;
  }
}

}  // namespace tovrenna::json_internal

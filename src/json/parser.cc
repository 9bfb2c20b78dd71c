// The parser's structure: containers, members and where a run stops. The
// scalars (strings, numbers, literals) and the error texts are in
// parser_tokens.cc.
#include "json/parser.h"

#include <algorithm>
#include <string>

#include "json/reader.h"

namespace tovrenna::json_internal {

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
  PushMember(key.value());
  return Error();
}

void Parser::PushMember(const JsonValue& key) {
  std::string_view k = key.str();
  if (k.size() >= kJsonMaxInlineKey) {
    members_.push_back(arena_->MakeMember(k, JsonValue()));
  } else if (key.is_plain()) {
    members_.push_back(JsonMember::PlainKey(k, JsonValue()));
  } else {
    members_.push_back(JsonMember(k, JsonValue()));
  }
}

// A container whose elements do not all fit slots keeps them the wide way;
// the slots already written are left unused (at most half what the wide
// copy takes).
JsonValue Parser::CloseArray(std::span<const JsonValue> a) {
  const size_t n = a.size();
  if (n != 0 && n <= kSlotMaxSize) {
    auto* slots = static_cast<uint64_t*>(arena_->Allocate(n * sizeof(uint64_t)));
    size_t i = 0;
    while (i < n && JsonValue::ToSlot(a[i], arena_, &slots[i])) ++i;
    if (i == n) return JsonValue::CompactContainer(false, slots, static_cast<uint32_t>(n));
  }
  return arena_->MakeArray(a);
}

JsonValue Parser::CloseObject(std::span<const JsonMember> m) {
  const size_t n = m.size();
  if (n != 0 && n <= kSlotMaxSize) {
    auto* slots = static_cast<uint64_t*>(arena_->Allocate(n * (sizeof(uint64_t) + sizeof(uint16_t))));
    auto* ids = const_cast<uint16_t*>(KeyIdsOf(slots, n));
    size_t i = 0;
    for (; i < n; ++i) {
      const int id = keys_.Find(m[i].key());
      if (id < 0 || !JsonValue::ToSlot(m[i].value(), arena_, &slots[i])) break;
      ids[i] = static_cast<uint16_t>(id);
    }
    if (i == n) return JsonValue::CompactContainer(true, slots, static_cast<uint32_t>(n));
  }
  return arena_->MakeObject(m);
}

Result<JsonValue> Parser::Close() {
  const Frame f = frames_.back();
  frames_.pop_back();
  JsonValue v;
  if (f.object) {
    std::span<const JsonMember> m(members_.data() + f.start, members_.size() - f.start);
    if (m.size() > kMaxCount) return TooMany();
    v = CloseObject(m);
    members_.resize(f.start);
  } else {
    std::span<const JsonValue> a(items_.data() + f.start, items_.size() - f.start);
    if (a.size() > kMaxCount) return TooMany();
    v = CloseArray(a);
    items_.resize(f.start);
  }
  return v;
}

Result<JsonValue> Parser::Parse(size_t* consumed) {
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
    for (const JsonMember& m : rest.members()) members_.push_back(m);
  } else {
    for (const JsonValue& v : rest.items()) items_.push_back(v);
  }
  p_ = end;
  Result<JsonValue> closed = Close();
  if (!closed.ok()) return closed.error();
  if (!HandUp(closed.value())) state_ = State::kNext;
  return Error();
}

Result<Progress> Parser::Stop(Error e, const char* at, State state) {
  if (!hit_end_ || final_) return e;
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
        if (frames_.size() >= static_cast<size_t>(kJsonMaxDepth)) {
          return Ends(end, Error::Msg("exceeded max depth of " + std::to_string(kJsonMaxDepth)));
        }
        const bool object = *p_ == '{';
        ++p_;
        SkipWs();
        if (p_ == end_) return Ends(end, Stop(Eof(), at, State::kValue));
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
    if (HandUp(closed.value())) return Ends(end, Progress::kComplete);
  }
}

Result<Progress> Parser::Run() {
  Result<Progress> end = Progress::kComplete;
  if (state_ == State::kComplete) return end;
  if (state_ == State::kMember && ReadMemberKey(&end)) return end;
  // Each state's code once in the loop: a copy of it per way in cost
  // the reading benchmark several per cent.
  for (bool value_next = state_ != State::kNext;; value_next = true) {
    if (value_next && ReadValue(&end)) return end;
    if (ReadAfterElement(&end)) return end;
  }
}

}  // namespace tovrenna::json_internal

/*
 * Turns a JsonValue into text with an explicit stack of frames in place of recursion. Emit writes
 * a scalar or an empty container whole; for any other container it writes the opening bracket and
 * pushes a frame, which Drive then works off, one item or closing bracket per pass. Open objects
 * whose members need reordering share order_, stacked in the same order as their frames. Write is
 * WriteUntil followed by WriteRest; a caller that has one array's items written elsewhere puts
 * their text in between those two calls.
 */
#include "json/writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "json/tuning.h"
#include "json/number.h"
#include "json/parallel_writer.h"  // named only where helper threads are built
#include "json/sink.h"
#include "json/key_head.h"
#include "json/text.h"
#include "json/writer_internal.h"

namespace tovrenna {
namespace json_internal {
namespace {

// Byte-wise unsigned order of two keys whose heads are equal.
int CompareTails(std::string_view a, std::string_view b) {
  // The first eight bytes are known to be equal, so the comparison starts at byte 8: "abcdefghZ"
  // against "abcdefghA" compares just 'Z' with 'A'. If the shared length matches too, the shorter
  // key comes first.
  if (a.size() > 8 && b.size() > 8) {
    // memcmp compares as unsigned bytes, the order the output promises.
    int c = std::memcmp(a.data() + 8, b.data() + 8, std::min(a.size(), b.size()) - 8);
    if (c != 0) return c;
  }
  // Equal heads with one key at most eight bytes long: that key is a
  // prefix of the other (the padding matched real zero bytes).
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Out of line: the hot path only tests the number.
[[gnu::noinline]] Error NonFinite(double d) {
  return Error::Msg(std::isnan(d) ? "unsupported value: NaN"
                                  : (d > 0 ? "unsupported value: +Inf" : "unsupported value: -Inf"));
}

}  // namespace

// The position breaks ties because std::sort is not stable: equal keys must end up in input order
// for OpenObject to find the last duplicate at the end of its run.
bool Writer::Less(const Keyed& a, const Keyed& b, const JsonMembers& m) {
  if (a.head != b.head) return a.head < b.head;
  int c = CompareTails(m.key(a.index), m.key(b.index));
  return c != 0 ? c < 0 : a.index < b.index;
}

void Writer::OpenObject(const JsonValue& v) {
  const JsonMembers m = v.members();
  Frame f{v, 0, static_cast<uint32_t>(m.size()), 0, false};
  keyed_.clear();
  bool sorted = true;
  // Compact members refer to pooled keys, whose head is stored with them; for others it is
  // computed from the key's bytes.
  const bool pooled = m.compact();
  for (uint32_t i = 0; i < m.size(); ++i) {
    keyed_.push_back({pooled ? PooledKeyOf(m.key_id(i)).head : KeyHead(m.key(i)), i});
    if (i > 0 && sorted) {
      // Strictly ascending: an equal pair is a duplicate to be dropped.
      const Keyed& a = keyed_[i - 1];
      const Keyed& b = keyed_[i];
      // Once false it stays false, and the remaining members are collected without comparing.
      // Members already in order need no entries in order_: Drive then uses its running number as
      // the member's position.
      sorted = a.head != b.head ? a.head < b.head : CompareTails(m.key(a.index), m.key(b.index)) < 0;
    }
  }
  if (!sorted) {
    // Sort by key and then position, and keep the last of each run of
    // equal keys: the last duplicate wins.
    std::sort(keyed_.begin(), keyed_.end(), [&m](const Keyed& a, const Keyed& b) { return Less(a, b, m); });
    f.ordered = true;
    // Objects further out may still have their entries in order_, so this one's start at the
    // current end; Pop cuts them off again.
    f.order_begin = static_cast<uint32_t>(order_.size());
    for (size_t i = 0; i < keyed_.size(); ++i) {
      // With {"b":1,"a":1,"b":2,"a":3} the sorted positions are 1, 3, 0, 2. Positions 1 and 0 are
      // skipped as each is followed by an equal key, leaving 3, 2 and a count of 2.
      if (i + 1 < keyed_.size() && keyed_[i].head == keyed_[i + 1].head &&
          m.key(keyed_[i].index) == m.key(keyed_[i + 1].index)) {
        continue;
      }
      order_.push_back(keyed_[i].index);
    }
    f.count = static_cast<uint32_t>(order_.size() - f.order_begin);
  }
  out_.Put(style_ == Style::kDefault ? std::string_view("map[") : std::string_view("{"));
  frames_.push_back(f);
}

// After a non-empty container only its opening bracket is out, so the caller must go on with
// Drive. Empty containers push no frame, which keeps the indented "[]" and "{}" free of line
// breaks.
Error Writer::Emit(const JsonValue& v) {
  switch (v.kind()) {
    case JsonKind::kNull: out_.Put(style_ == Style::kDefault ? "<nil>" : "null"); break;
    case JsonKind::kBool: out_.Put(v.boolean() ? "true" : "false"); break;
    case JsonKind::kNumber: {
      double d = v.number();
      char* p = out_.Room(kMaxNumberChars);
      // Tested before the finite check, so NaN and infinities are an error in the JSON forms only.
      if (style_ == Style::kDefault) {
        out_.Commit(json_internal::WriteDefaultNumber(d, p));
        break;
      }
      if (!std::isfinite(d)) return NonFinite(d);
      out_.Commit(json_internal::WriteJsonNumber(d, p));
      break;
    }
    case JsonKind::kInt: {
      // The longest 64-bit integer takes 20 characters, so to_chars cannot run out of room and its
      // error code is not looked at.
      char* p = out_.Room(24);
      out_.Commit(std::to_chars(p, p + 24, v.int_value()).ptr);
      break;
    }
    case JsonKind::kUint: {
      char* p = out_.Room(24);
      out_.Commit(std::to_chars(p, p + 24, v.uint_value()).ptr);
      break;
    }
    case JsonKind::kString:
      if (style_ == Style::kDefault) {
        out_.Put(v.str());
      } else if (v.is_plain()) {
        PutPlain(v.str(), &out_);
      } else {
        PutQuoted(v.str(), &out_);
      }
      break;
    case JsonKind::kArray:
      if (v.items().empty()) {
        out_.Put("[]", 2);
      } else {
        out_.Put('[');
        frames_.push_back({v, 0, static_cast<uint32_t>(v.items().size()), 0, false});
      }
      break;
    case JsonKind::kObject:
      if (v.members().empty()) {
        out_.Put(style_ == Style::kDefault ? std::string_view("map[]") : std::string_view("{}"));
      } else {
        OpenObject(v);
      }
      break;
  }
  return Error();
}

Error Writer::EmitSlot(uint64_t slot) {
  // The kinds most values of a reply are, straight from their slots.
  switch (TagOf(slot)) {
    case kSlotString:
    case kSlotPlainString: {
      const std::string_view s(static_cast<const char*>(PointerOf(slot)), SizeOf(slot));
      if (style_ == Style::kDefault) {
        out_.Put(s);
      } else if (TagOf(slot) == kSlotPlainString) {
        PutPlain(s, &out_);
      } else {
        PutQuoted(s, &out_);
      }
      return Error();
    }
    case kSlotInteger:
      if (style_ != Style::kDefault) {
        // Up to 15 digits: the JSON form of such a double is its digits.
        char* p = out_.Room(24);
        out_.Commit(std::to_chars(p, p + 24, IntegerOf(slot)).ptr);
        return Error();
      }
      break;
    default: break;
  }
  return Emit(JsonValue::FromSlot(slot));
}

// Frames opened later are gone by now, so this object's entries are the last in order_. They are
// cut before pop_back, which destroys the frame that tells where they start.
void Writer::Pop() {
  if (frames_.back().ordered) order_.resize(frames_.back().order_begin);
  frames_.pop_back();
}

Error Writer::Drive() {
  while (!frames_.empty()) {
    Frame& f = frames_.back();
    bool object = f.container.is_object();
    if (f.next == f.count) {
      // The frame being closed is still counted here: items stand at the depth of frames_.size(),
      // their closing bracket one level less. With a single frame and base depth 0 that is two
      // spaces and none.
      if (style_ == Style::kIndented) Newline(base_depth_ + frames_.size() - 1);
      out_.Put(object && style_ != Style::kDefault ? '}' : ']');
      Pop();
      continue;
    }
    // Checked before next advances and before any line break, so the text ends right after '['.
    // The frame stays on the stack, which is how WriteUntil knows that it stopped.
    if (f.next == 0 && IsStop(f.container)) return Error();
    uint32_t i = f.next++;
    if (i > 0) out_.Put(style_ == Style::kDefault ? ' ' : ',');
    if (style_ == Style::kIndented) Newline(base_depth_ + frames_.size());
    // Emit may push a frame: f is not used after it.
    Error e;
    if (object) {
      const JsonMembers m = f.container.members();
      const uint32_t at = f.ordered ? order_[f.order_begin + i] : i;
      if (m.compact()) {
        const PooledKey& k = PooledKeyOf(m.key_id(at));
        PutKey({k.data, k.size}, k.plain);
        e = EmitSlot(m.slot(at));
      } else {
        const JsonMember member = m[at];
        PutKey(member.key(), member.is_plain_key());
        e = Emit(member.value());
      }
    } else {
      const JsonItems a = f.container.items();
      e = a.compact() ? EmitSlot(a.slot(i)) : Emit(a[i]);
    }
    if (!e.ok()) return e;
  }
  return Error();
}

Error Writer::Write(const JsonValue& root, std::string_view tail) {
  Result<bool> stopped = WriteUntil(root, nullptr);
  if (!stopped.ok()) return stopped.error();
  return WriteRest(tail);
}

Result<bool> Writer::WriteUntil(const JsonValue& root, const JsonValue* array) {
  stop_ = array;
  Error e = Emit(root);
  if (e.ok()) e = Drive();
  if (!e.ok()) {
    out_.Abandon();
    return e;
  }
  return !frames_.empty();
}

Error Writer::WriteRest(std::string_view tail) {
  // Past the array's items, which were put in between.
  if (!frames_.empty()) frames_.back().next = frames_.back().count;
  stop_ = nullptr;
  if (Error e = Drive(); !e.ok()) {
    out_.Abandon();
    return e;
  }
  out_.Put(tail);
  out_.Finish();
  return Error();
}

Error Writer::WriteItems(const JsonItems& items, size_t first, size_t count, size_t depth, std::string* out) {
  out->clear();
  out_ = Sink(out);
  base_depth_ = depth;
  for (size_t i = first; i < first + count; ++i) {
    // Tests the position in the whole array, not in this run, so that runs can be joined: [1,2,3]
    // at depth 1 split after two items gives "\n  1,\n  2" and ",\n  3".
    if (i > 0) out_.Put(',');
    Newline(depth);
    Error e = Emit(items[i]);
    if (e.ok()) e = Drive();
    if (!e.ok()) return e;
  }
  out_.Finish();
  return Error();
}

}  // namespace json_internal

using json_internal::Style;
using json_internal::Writer;

Error WriteJsonIndentedDraining(const JsonValue& v, std::string_view tail, JsonDrainFn drain, void* ctx) {
  std::string buffer;
  Writer w(Style::kIndented, &buffer, drain, ctx);
  // Without a suitable array, or in a build without threads, the same writer produces the text
  // alone.
  if constexpr (kThreads) {
    size_t depth = 0;
    if (JsonLookup array = json_internal::FindParallelArray(v, &depth)) {
      return json_internal::WriteParallel(&w, v, *array, depth, tail, json_internal::ParallelMode::kConcurrent);
    }
  }
  return w.Write(v, tail);
}

void AppendDefaultText(const JsonValue* v, std::string* out) {
  if (v == nullptr) {
    out->append("<nil>");
    return;
  }
  (void)Writer(Style::kDefault, out).Write(*v);  // the default form cannot fail
}

}  // namespace tovrenna

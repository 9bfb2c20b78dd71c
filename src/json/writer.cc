#include "json/writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/large_buffer.h"
#include "json/number.h"
#include "json/sink.h"
#include "json/text.h"
#include "json/writer_internal.h"

namespace tovrenna {
namespace json_internal {
namespace {

// The first eight bytes of a key as a big-endian number, zero-padded:
// comparing heads orders keys byte-wise as far as the heads reach.
inline uint64_t KeyHead(std::string_view s) {
  uint64_t v = 0;
  if (s.size() >= 8) {
    v = Load8(s.data());
  } else if (!s.empty()) {
    std::memcpy(&v, s.data(), s.size());
  }
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Byte-wise unsigned order of two keys whose heads are equal.
int CompareTails(std::string_view a, std::string_view b) {
  if (a.size() > 8 && b.size() > 8) {
    // memcmp compares as unsigned bytes, the order the output promises.
    int c = std::memcmp(a.data() + 8, b.data() + 8, std::min(a.size(), b.size()) - 8);
    if (c != 0) return c;
  }
  // Equal heads with one key at most eight bytes long: that key is a
  // prefix of the other (the padding matched real zero bytes).
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// An upper estimate of the output size, so that the text is built in one
// allocation instead of being copied at every doubling.
size_t EstimateSize(const JsonValue& root, bool indented) {
  struct Span {
    const JsonValue* items;
    const JsonMember* members;
    size_t left;
    size_t depth;
  };
  std::vector<Span> stack;
  size_t total = 0;
  const JsonValue* v = &root;
  size_t depth = 0;
  for (;;) {
    switch (v->kind()) {
      case JsonKind::kNull:
      case JsonKind::kBool: total += 5; break;
      case JsonKind::kNumber: total += 24; break;
      case JsonKind::kInt:
      case JsonKind::kUint: total += 20; break;
      case JsonKind::kString: total += v->str().size() + 2; break;
      case JsonKind::kArray:
        total += 2 + (indented ? 2 * depth + 1 : 0);
        if (!v->items().empty()) stack.push_back({v->items().data(), nullptr, v->items().size(), depth + 1});
        break;
      case JsonKind::kObject:
        total += 2 + (indented ? 2 * depth + 1 : 0);
        if (!v->members().empty()) stack.push_back({nullptr, v->members().data(), v->members().size(), depth + 1});
        break;
    }
    while (!stack.empty() && stack.back().left == 0) stack.pop_back();
    if (stack.empty()) break;
    Span& s = stack.back();
    --s.left;
    depth = s.depth;
    total += 1 + (indented ? 2 * depth + 1 : 0);
    if (s.members) {
      total += s.members->key().size() + 4;
      v = &(s.members++)->value();
    } else {
      v = s.items++;
    }
  }
  return total + total / 32;
}

}  // namespace

bool Writer::Less(const Keyed& a, const Keyed& b, std::span<const JsonMember> m) {
  if (a.head != b.head) return a.head < b.head;
  int c = CompareTails(m[a.index].key(), m[b.index].key());
  return c != 0 ? c < 0 : a.index < b.index;
}

void Writer::OpenObject(const JsonValue& v) {
  std::span<const JsonMember> m = v.members();
  Frame f{&v, 0, static_cast<uint32_t>(m.size()), 0, false};
  keyed_.clear();
  bool sorted = true;
  for (uint32_t i = 0; i < m.size(); ++i) {
    keyed_.push_back({KeyHead(m[i].key()), i});
    if (i > 0 && sorted) {
      // Strictly ascending: an equal pair is a duplicate to be dropped.
      const Keyed& a = keyed_[i - 1];
      const Keyed& b = keyed_[i];
      sorted = a.head != b.head ? a.head < b.head : CompareTails(m[a.index].key(), m[b.index].key()) < 0;
    }
  }
  if (!sorted) {
    // Sort by key and then position, and keep the last of each run of
    // equal keys: the last duplicate wins.
    std::sort(keyed_.begin(), keyed_.end(), [&m](const Keyed& a, const Keyed& b) { return Less(a, b, m); });
    f.ordered = true;
    f.order_begin = static_cast<uint32_t>(order_.size());
    for (size_t i = 0; i < keyed_.size(); ++i) {
      if (i + 1 < keyed_.size() && keyed_[i].head == keyed_[i + 1].head &&
          m[keyed_[i].index].key() == m[keyed_[i + 1].index].key()) {
        continue;
      }
      order_.push_back(keyed_[i].index);
    }
    f.count = static_cast<uint32_t>(order_.size() - f.order_begin);
  }
  out_.Put(style_ == Style::kDefault ? std::string_view("map[") : std::string_view("{"));
  frames_.push_back(f);
}

bool Writer::Emit(const JsonValue& v) {
  switch (v.kind()) {
    case JsonKind::kNull: out_.Put(style_ == Style::kDefault ? "<nil>" : "null"); return true;
    case JsonKind::kBool: out_.Put(v.boolean() ? "true" : "false"); return true;
    case JsonKind::kNumber: {
      double d = v.number();
      char* p = out_.Room(kMaxNumberChars);
      if (style_ == Style::kDefault) {
        out_.Commit(json_internal::WriteDefaultNumber(d, p));
        return true;
      }
      if (!std::isfinite(d)) {
        err_ = Error::Msg(std::isnan(d) ? "unsupported value: NaN"
                                        : (d > 0 ? "unsupported value: +Inf" : "unsupported value: -Inf"));
        return false;
      }
      out_.Commit(json_internal::WriteJsonNumber(d, p));
      return true;
    }
    case JsonKind::kInt: {
      char* p = out_.Room(24);
      out_.Commit(std::to_chars(p, p + 24, v.int_value()).ptr);
      return true;
    }
    case JsonKind::kUint: {
      char* p = out_.Room(24);
      out_.Commit(std::to_chars(p, p + 24, v.uint_value()).ptr);
      return true;
    }
    case JsonKind::kString:
      if (style_ == Style::kDefault) {
        out_.Put(v.str());
      } else if (v.is_plain()) {
        PutPlain(v.str(), &out_);
      } else {
        PutQuoted(v.str(), &out_);
      }
      return true;
    case JsonKind::kArray:
      if (v.items().empty()) {
        out_.Put("[]", 2);
      } else {
        out_.Put('[');
        frames_.push_back({&v, 0, static_cast<uint32_t>(v.items().size()), 0, false});
      }
      return true;
    case JsonKind::kObject:
      if (v.members().empty()) {
        out_.Put(style_ == Style::kDefault ? std::string_view("map[]") : std::string_view("{}"));
      } else {
        OpenObject(v);
      }
      return true;
  }
  return true;
}

void Writer::Pop() {
  if (frames_.back().ordered) order_.resize(frames_.back().order_begin);
  frames_.pop_back();
}

Error Writer::Write(const JsonValue& root) {
  bool ok = Emit(root) && Drive();
  if (!ok) {
    out_.Abandon();
    return err_;
  }
  out_.Put(tail_);
  out_.Finish();
  return Error();
}

bool Writer::Drive() {
  bool ok = true;
  while (ok && !frames_.empty()) {
    Frame& f = frames_.back();
    bool object = f.container->is_object();
    if (f.next == f.count) {
      if (style_ == Style::kIndented) Newline(base_depth_ + frames_.size() - 1);
      out_.Put(object && style_ != Style::kDefault ? '}' : ']');
      Pop();
      continue;
    }
    if (f.container == shared_array_ && f.next == 0) {
      shared_array_ = nullptr;
      if (!WriteSharedItems(shared_, this)) return false;
      frames_.back().next = frames_.back().count;
      continue;
    }
    uint32_t i = f.next++;
    if (i > 0) out_.Put(style_ == Style::kDefault ? ' ' : ',');
    if (style_ == Style::kIndented) Newline(base_depth_ + frames_.size());
    const JsonValue* child;
    if (object) {
      const JsonMember& m = f.container->members()[f.ordered ? order_[f.order_begin + i] : i];
      PutKey(m);
      child = &m.value();
    } else {
      child = &f.container->items()[i];
    }
    ok = Emit(*child);  // may push a frame: f is not used after this
  }
  return ok;
}

bool Writer::WriteItems(const JsonValue* items, size_t n, size_t first, std::string* out) {
  out->clear();
  out_ = Sink(out);
  for (size_t i = 0; i < n; ++i) {
    if (first + i > 0) out_.Put(',');
    Newline(base_depth_);
    if (!Emit(items[i]) || !Drive()) return false;
  }
  out_.Finish();
  return true;
}

namespace {

Error WriteWithEstimate(Style style, const JsonValue& v, std::string* out) {
  size_t mark = out->size();
  out->reserve(mark + EstimateSize(v, style == Style::kIndented));
  AdviseLargeBuffer(out->data() + mark, out->capacity() - mark);
  return Writer(style, out).Write(v);
}

}  // namespace
}  // namespace json_internal

using json_internal::Style;
using json_internal::WriteWithEstimate;
using json_internal::Writer;

Error WriteJson(const JsonValue& v, std::string* out) { return WriteWithEstimate(Style::kCompact, v, out); }

Error WriteJsonIndented(const JsonValue& v, std::string* out) {
  return WriteWithEstimate(Style::kIndented, v, out);
}

Error WriteJsonIndentedDraining(const JsonValue& v, std::string_view tail, JsonDrainFn drain, void* ctx) {
  return json_internal::WriteIndentedShared(v, tail, drain, ctx, false);
}

void AppendDefaultText(const JsonValue* v, std::string* out) {
  if (v == nullptr) {
    out->append("<nil>");
    return;
  }
  (void)Writer(Style::kDefault, out).Write(*v);  // the default form cannot fail
}

}  // namespace tovrenna

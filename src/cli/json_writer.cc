#include "cli/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "cli/json_number.h"
#include "cli/json_text.h"

namespace tovrenna {
namespace {

using json_internal::AppendDefaultNumber;
using json_internal::AppendJsonNumber;
using json_internal::HasByte;
using json_internal::HasByteBelow;
using json_internal::HasHighByte;
using json_internal::Load8;
using json_internal::Utf8SequenceLength;

enum class Style { kCompact, kIndented, kDefault };

// Nonzero when a byte of x needs more than a plain copy inside a quoted
// string: an escape, or a look at its UTF-8 sequence.
inline uint64_t NeedsCare(uint64_t x) {
  return HasByte(x, '"') | HasByte(x, '\\') | HasByte(x, '<') | HasByte(x, '>') | HasByte(x, '&') |
         HasByteBelow(x, 0x20) | HasHighByte(x);
}

inline bool IsPlainOut(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

void AppendQuoted(std::string_view s, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* run = p;
    while (end - p >= 8 && !NeedsCare(Load8(p))) p += 8;
    while (p < end && IsPlainOut(static_cast<unsigned char>(*p))) ++p;
    out->append(run, p);
    if (p == end) break;
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      size_t n = Utf8SequenceLength(p, end);
      if (n == 0) {
        out->append("\\ufffd");
        ++p;
      } else if (n == 3 && c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
                 (static_cast<unsigned char>(p[2]) & 0xFE) == 0xA8) {
        // U+2028 and U+2029 end lines in JavaScript source.
        out->append(static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029");
        p += 3;
      } else {
        out->append(p, n);
        p += n;
      }
      continue;
    }
    ++p;
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default: {
        // Other controls and the HTML-sensitive < > &.
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out->append(esc, 6);
      }
    }
  }
  out->push_back('"');
}

template <typename T>
void AppendInteger(T v, std::string* out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

int CompareKeys(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  // memcmp compares as unsigned bytes, the order the output promises.
  int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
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
      total += s.members->key.size() + 4;
      v = &(s.members++)->value;
    } else {
      v = s.items++;
    }
  }
  return total + total / 32;
}

// Writes values without recursion, so any depth the reader accepts (and
// more) is safe.
class Writer {
 public:
  Writer(Style style, std::string* out) : style_(style), out_(out) {}

  Error Write(const JsonValue& root);

 private:
  struct Frame {
    const JsonValue* container;
    uint32_t next;
    uint32_t count;
    uint32_t order_begin;  // where this object's member order starts in order_
    bool ordered;          // members are written in the order of order_
  };

  bool Emit(const JsonValue& v);
  bool EmitNumber(double d);
  void OpenObject(const JsonValue& v);
  void Newline(size_t depth) {
    size_t n = 1 + 2 * depth;
    if (indent_.size() < n) indent_.resize(std::max(n, 2 * indent_.size()), ' ');
    out_->append(indent_.data(), n);
  }

  Style style_;
  std::string* out_;
  Error err_;
  std::vector<Frame> frames_;
  std::vector<uint32_t> order_;
  std::string indent_ = std::string("\n") + std::string(64, ' ');
};

bool Writer::EmitNumber(double d) {
  if (style_ == Style::kDefault) {
    AppendDefaultNumber(d, out_);
    return true;
  }
  if (!std::isfinite(d)) {
    err_ = Error::Msg(std::isnan(d) ? "unsupported value: NaN" : (d > 0 ? "unsupported value: +Inf" : "unsupported value: -Inf"));
    return false;
  }
  AppendJsonNumber(d, out_);
  return true;
}

void Writer::OpenObject(const JsonValue& v) {
  std::span<const JsonMember> m = v.members();
  Frame f{&v, 0, static_cast<uint32_t>(m.size()), 0, false};
  bool sorted = true;
  for (size_t i = 1; i < m.size() && sorted; ++i) sorted = CompareKeys(m[i - 1].key, m[i].key) < 0;
  if (!sorted) {
    // Sort an index vector by key and then position, and keep the last
    // index of each run of equal keys: the last duplicate wins.
    f.ordered = true;
    f.order_begin = static_cast<uint32_t>(order_.size());
    for (uint32_t i = 0; i < m.size(); ++i) order_.push_back(i);
    auto first = order_.begin() + f.order_begin;
    std::sort(first, order_.end(), [&m](uint32_t a, uint32_t b) {
      int c = CompareKeys(m[a].key, m[b].key);
      return c != 0 ? c < 0 : a < b;
    });
    size_t k = f.order_begin;
    for (size_t i = f.order_begin; i < order_.size(); ++i) {
      if (i + 1 < order_.size() && m[order_[i]].key == m[order_[i + 1]].key) continue;
      order_[k++] = order_[i];
    }
    order_.resize(k);
    f.count = static_cast<uint32_t>(k - f.order_begin);
  }
  out_->append(style_ == Style::kDefault ? "map[" : "{");
  frames_.push_back(f);
}

bool Writer::Emit(const JsonValue& v) {
  switch (v.kind()) {
    case JsonKind::kNull: out_->append(style_ == Style::kDefault ? "<nil>" : "null"); return true;
    case JsonKind::kBool: out_->append(v.boolean() ? "true" : "false"); return true;
    case JsonKind::kNumber: return EmitNumber(v.number());
    case JsonKind::kInt: AppendInteger(v.int_value(), out_); return true;
    case JsonKind::kUint: AppendInteger(v.uint_value(), out_); return true;
    case JsonKind::kString:
      if (style_ == Style::kDefault) {
        out_->append(v.str());
      } else {
        AppendQuoted(v.str(), out_);
      }
      return true;
    case JsonKind::kArray:
      if (v.items().empty()) {
        out_->append("[]");
      } else {
        out_->push_back('[');
        frames_.push_back({&v, 0, static_cast<uint32_t>(v.items().size()), 0, false});
      }
      return true;
    case JsonKind::kObject:
      if (v.members().empty()) {
        out_->append(style_ == Style::kDefault ? "map[]" : "{}");
      } else {
        OpenObject(v);
      }
      return true;
  }
  return true;
}

Error Writer::Write(const JsonValue& root) {
  size_t mark = out_->size();
  if (style_ != Style::kDefault) out_->reserve(mark + EstimateSize(root, style_ == Style::kIndented));
  bool ok = Emit(root);
  while (ok && !frames_.empty()) {
    Frame& f = frames_.back();
    bool object = f.container->is_object();
    if (f.next == f.count) {
      if (style_ == Style::kIndented) Newline(frames_.size() - 1);
      out_->push_back(object ? (style_ == Style::kDefault ? ']' : '}') : ']');
      if (f.ordered) order_.resize(f.order_begin);
      frames_.pop_back();
      continue;
    }
    uint32_t i = f.next++;
    if (i > 0) out_->push_back(style_ == Style::kDefault ? ' ' : ',');
    if (style_ == Style::kIndented) Newline(frames_.size());
    const JsonValue* child;
    if (object) {
      const JsonMember& m = f.container->members()[f.ordered ? order_[f.order_begin + i] : i];
      if (style_ == Style::kDefault) {
        out_->append(m.key);
        out_->push_back(':');
      } else {
        AppendQuoted(m.key, out_);
        out_->append(style_ == Style::kIndented ? ": " : ":");
      }
      child = &m.value;
    } else {
      child = &f.container->items()[i];
    }
    ok = Emit(*child);  // may push a frame: f is not used after this
  }
  if (!ok) {
    out_->resize(mark);
    return err_;
  }
  return Error();
}

}  // namespace

Error WriteJson(const JsonValue& v, std::string* out) { return Writer(Style::kCompact, out).Write(v); }

Error WriteJsonIndented(const JsonValue& v, std::string* out) {
  return Writer(Style::kIndented, out).Write(v);
}

void AppendDefaultText(const JsonValue* v, std::string* out) {
  if (v == nullptr) {
    out->append("<nil>");
    return;
  }
  (void)Writer(Style::kDefault, out).Write(*v);  // the default form cannot fail
}

}  // namespace tovrenna

#include "json/reader.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "base/utf8.h"
#include "base/hex.h"
#include "json/parser.h"
#include "json/text.h"

namespace tovrenna {
namespace json_internal {
namespace {

constexpr size_t kMaxCount = std::numeric_limits<uint32_t>::max();

inline bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at p as a number, or -1 (with *bad at the first
// offending byte) when one is not a hex digit.
int32_t Hex4(const char* p, const char** bad) {
  int32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    int d = HexDigit(p[i]);
    if (d < 0) {
      *bad = p + i;
      return -1;
    }
    v = v * 16 + d;
  }
  return v;
}

void AppendOffset(std::string* s, size_t off) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, off);
  s->append(buf, r.ptr);
}

}  // namespace

bool Parser::Syntax(const char* at, const char* context) {
  auto c = static_cast<unsigned char>(*at);
  std::string s = "invalid character '";
  if (c == '\'' || c == '\\') {
    s += '\\';
    s += static_cast<char>(c);
  } else if (c >= 0x20 && c < 0x7F) {
    s += static_cast<char>(c);
  } else {
    // Never put a raw control or non-ASCII byte into an error text.
    s += "\\x";
    s += kHexDigits[c >> 4];
    s += kHexDigits[c & 15];
  }
  s += "' at offset ";
  AppendOffset(&s, static_cast<size_t>(at - begin_));
  s += ' ';
  s += context;
  err_ = Error::Msg(std::move(s));
  return false;
}

bool Parser::ParseString(std::string_view* out, bool* plain) {
  const char* start = ++p_;  // past the opening quotation mark
  const char* q = start;
  bool clean = true;  // nothing any writer escapes
  for (;;) {
    // Most strings of a reply (hashes, hex, script text) are plain ASCII:
    // skip them in bulk, and tell the writers so that they need not look
    // at them again.
    q = FindStringSpecial<kStopNonAscii | kStopHtml>(q, end_);
    if (q == end_) return Eof();
    auto c = static_cast<unsigned char>(*q);
    if (c == '"') break;
    if (c >= 0x80) {
      size_t n = Utf8SequenceLength(q, end_);
      if (n == 0) return ParseEscapedString(start, q, out, plain);
      q += n;
      clean = false;
      continue;
    }
    if (c == '\\') return ParseEscapedString(start, q, out, plain);
    if (c == '<' || c == '>' || c == '&') {
      ++q;
      clean = false;
      continue;
    }
    return Syntax(q, "in string literal");  // a control character
  }
  if (static_cast<size_t>(q - start) > kMaxCount) return TooMany();
  // No escape and valid UTF-8: the string is a view into the text.
  *out = std::string_view(start, static_cast<size_t>(q - start));
  *plain = clean;
  p_ = q + 1;
  return true;
}

// Continues a string at q, the first byte that needs decoding, building the
// decoded text in scratch_ and then copying it into the arena once.
bool Parser::ParseEscapedString(const char* start, const char* q, std::string_view* out, bool* plain) {
  // Decoded text may well need no escape either, but such strings are rare
  // enough that the writers may look at them again.
  *plain = false;
  scratch_.assign(start, q);
  char enc[4];
  for (;;) {
    const char* run = q;
    q = FindStringSpecial<kStopNonAscii>(q, end_);
    scratch_.append(run, q);
    if (q == end_) return Eof();
    auto c = static_cast<unsigned char>(*q);
    if (c == '"') break;
    if (c >= 0x80) {
      size_t n = Utf8SequenceLength(q, end_);
      if (n > 0) {
        scratch_.append(q, n);
        q += n;
      } else {
        scratch_.append("\xEF\xBF\xBD");  // U+FFFD for each bad byte
        ++q;
      }
      continue;
    }
    if (c < 0x20) return Syntax(q, "in string literal");
    // A backslash.
    if (end_ - q < 2) return Eof();
    char e = q[1];
    char simple = 0;
    switch (e) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: return Syntax(q + 1, "in string escape code");
    }
    if (simple != 0) {
      scratch_ += simple;
      q += 2;
      continue;
    }
    const char* bad = nullptr;
    if (end_ - q < 6) {
      for (const char* h = q + 2; h < end_; ++h) {
        if (HexDigit(*h) < 0) return Syntax(h, "in \\u hexadecimal character escape");
      }
      return Eof();
    }
    int32_t cp = Hex4(q + 2, &bad);
    if (cp < 0) return Syntax(bad, "in \\u hexadecimal character escape");
    q += 6;
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Only a high surrogate directly followed by an escaped low one makes
      // a character; anything else is U+FFFD, and a following escape is
      // then read on its own.
      int32_t lo = -1;
      if (cp <= 0xDBFF && end_ - q >= 6 && q[0] == '\\' && q[1] == 'u') lo = Hex4(q + 2, &bad);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        q += 6;
      } else {
        cp = 0xFFFD;
      }
    }
    scratch_.append(enc, EncodeUtf8(static_cast<uint32_t>(cp), enc));
  }
  if (scratch_.size() > kMaxCount) return TooMany();
  *out = arena_->CopyString(scratch_);
  p_ = q + 1;
  return true;
}

bool Parser::ParseNumber(JsonValue* out) {
  const char* start = p_;
  const char* q = p_;
  bool neg = *q == '-';
  if (neg && ++q == end_) return Eof();
  const char* int_begin = q;
  if (*q == '0') {
    ++q;
  } else if (*q >= '1' && *q <= '9') {
    while (q < end_ && IsDigit(*q)) ++q;
  } else {
    return Syntax(q, "in numeric literal");
  }
  const char* int_end = q;
  bool integral = true;
  if (q < end_ && *q == '.') {
    if (++q == end_) return Eof();
    if (!IsDigit(*q)) return Syntax(q, "after decimal point in numeric literal");
    while (q < end_ && IsDigit(*q)) ++q;
    integral = false;
  }
  const char* exp_mark = nullptr;  // the 'e' or 'E'
  if (q < end_ && (*q == 'e' || *q == 'E')) {
    exp_mark = q;
    if (++q == end_) return Eof();
    if (*q == '+' || *q == '-') {
      if (++q == end_) return Eof();
    }
    if (!IsDigit(*q)) return Syntax(q, "in exponent of numeric literal");
    while (q < end_ && IsDigit(*q)) ++q;
    integral = false;
  }
  p_ = q;
  if (integral && int_end - int_begin <= 15) {
    // Exact in a double: no rounding question, so skip the general path.
    uint64_t u = 0;
    for (const char* d = int_begin; d < int_end; ++d) u = u * 10 + static_cast<uint64_t>(*d - '0');
    double d = static_cast<double>(u);
    *out = JsonValue::Number(neg ? -d : d);
    return true;
  }
  double d = 0;
  auto r = std::from_chars(start, q, d);
  if (r.ec == std::errc() && r.ptr == q) {
    *out = JsonValue::Number(d);
    return true;
  }
  // from_chars reports both overflow and underflow as out of range; tell
  // them apart by the decimal exponent of the first significant digit.
  int64_t mag = 0;
  bool nonzero = false;
  const char* frac_end = exp_mark ? exp_mark : q;
  for (const char* d = int_begin; d < int_end; ++d) {
    if (*d != '0') {
      mag = int_end - d - 1;
      nonzero = true;
      break;
    }
  }
  if (!nonzero) {
    // int_end + 1 is the first fraction digit when there is a fraction.
    for (const char* d = int_end + 1; d < frac_end; ++d) {
      if (*d != '0') {
        mag = -(d - int_end);
        nonzero = true;
        break;
      }
    }
  }
  if (exp_mark) {
    const char* d = exp_mark + 1;
    bool eneg = *d == '-';
    if (*d == '+' || *d == '-') ++d;
    int64_t e = 0;
    for (; d < q && e <= 1000000000; ++d) e = e * 10 + (*d - '0');  // saturates far beyond any double
    mag += eneg ? -e : e;
  }
  if (!nonzero || mag < 0) {
    *out = JsonValue::Number(neg ? -0.0 : 0.0);
    return true;
  }
  std::string s = "number ";
  size_t len = static_cast<size_t>(q - start);
  s.append(start, len > 40 ? 40 : len);
  if (len > 40) s += "...";
  s += " at offset ";
  AppendOffset(&s, static_cast<size_t>(start - begin_));
  s += " is out of range";
  err_ = Error::Msg(std::move(s));
  return false;
}

bool Parser::ParseLiteral(std::string_view word, JsonValue v, JsonValue* out) {
  for (size_t i = 1; i < word.size(); ++i) {
    if (p_ + i == end_) return Eof();
    if (p_[i] != word[i]) {
      std::string context = "in literal ";
      context.append(word);
      return Syntax(p_ + i, context.c_str());
    }
  }
  p_ += word.size();
  *out = v;
  return true;
}

bool Parser::BeginMember() {
  if (p_ == end_) return Eof();
  if (*p_ != '"') return Syntax(p_, "looking for beginning of object key string");
  std::string_view key;
  bool plain = false;
  if (!ParseString(&key, &plain)) return false;
  SkipWs();
  if (p_ == end_) return Eof();
  if (*p_ != ':') return Syntax(p_, "after object key");
  ++p_;
  PushMember(key, plain);
  return true;
}

void Parser::PushMember(std::string_view key, bool plain) {
  if (key.size() >= kJsonMaxInlineKey) {
    members_.push_back(arena_->MakeMember(key, JsonValue()));
  } else if (plain) {
    members_.push_back(JsonMember::PlainKey(key, JsonValue()));
  } else {
    members_.push_back(JsonMember(key, JsonValue()));
  }
}

bool Parser::Close(const Frame& f, JsonValue* out) {
  if (f.object) {
    std::span<const JsonMember> m(members_.data() + f.start, members_.size() - f.start);
    if (m.size() > kMaxCount) return TooMany();
    *out = arena_->MakeObject(m);
    members_.resize(f.start);
  } else {
    std::span<const JsonValue> a(items_.data() + f.start, items_.size() - f.start);
    if (a.size() > kMaxCount) return TooMany();
    *out = arena_->MakeArray(a);
    items_.resize(f.start);
  }
  return true;
}

Result<JsonValue> Parser::Parse(size_t* consumed, SplitJob* split) {
  JsonValue v;
  std::string_view sv;
  for (;;) {
    // Here a value starts at p_ (after whitespace).
    SkipWs();
    if (p_ == end_) return Fail(Eof());
    bool ok = true;
    switch (*p_) {
      case '{':
      case '[': {
        if (frames_.size() >= static_cast<size_t>(kJsonMaxDepth)) {
          return Error::Msg("exceeded max depth of 10000");
        }
        bool object = *p_ == '{';
        ++p_;
        SkipWs();
        if (p_ == end_) return Fail(Eof());
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          v = object ? JsonValue::EmptyObject() : JsonValue::EmptyArray();
          break;
        }
        frames_.push_back({object ? members_.size() : items_.size(), object});
        max_frames_ = std::max(max_frames_, frames_.size());
        if (object && !BeginMember()) return Fail(false);
        continue;
      }
      case '"': {
        bool plain = false;
        ok = ParseString(&sv, &plain);
        v = plain ? JsonValue::PlainString(sv) : JsonValue::String(sv);
        break;
      }
      case 't': ok = ParseLiteral("true", JsonValue::Bool(true), &v); break;
      case 'f': ok = ParseLiteral("false", JsonValue::Bool(false), &v); break;
      case 'n': ok = ParseLiteral("null", JsonValue(), &v); break;
      default:
        if (*p_ == '-' || IsDigit(*p_)) {
          ok = ParseNumber(&v);
        } else {
          ok = Syntax(p_, "looking for beginning of value");
        }
    }
    if (!ok) return Fail(false);
    // v is complete: hand it to its container, closing every container
    // that ends right after it.
    for (;;) {
      if (frames_.empty()) {
        if (consumed) *consumed = static_cast<size_t>(p_ - begin_);
        return v;
      }
      const Frame f = frames_.back();
      if (f.object) {
        members_.back().set_value(v);
      } else {
        items_.push_back(v);
      }
      SkipWs();
      if (p_ == end_) return Fail(Eof());
      char c = *p_;
      if (c == ',') {
        ++p_;
        if (split != nullptr && p_ == split->start.load(std::memory_order_relaxed)) {
          Adoption a = Adopt(split, &v);
          if (a == Adoption::kFailed) return Fail(false);
          if (a == Adoption::kAdopted) continue;  // v goes to its parent
        }
        if (f.object) {
          SkipWs();
          if (!BeginMember()) return Fail(false);
        }
        break;
      }
      if (c == (f.object ? '}' : ']')) {
        ++p_;
        if (!Close(f, &v)) return Fail(false);
        frames_.pop_back();
        continue;
      }
      return Fail(Syntax(p_, f.object ? "after object key:value pair" : "after array element"));
    }
  }
}

}  // namespace json_internal

namespace {

// Below this size one thread reads faster than two can agree.
constexpr size_t kSplitBytes = size_t{4} << 20;

}  // namespace

Result<JsonValue> ReadJsonValue(std::string_view text, JsonArena* arena, size_t* consumed) {
  // A large text is read by two threads, each from its own half.
  if (text.size() >= kSplitBytes) {
    return json_internal::ReadJsonValueSplit(text, arena, consumed, text.size() / 2, false);
  }
  json_internal::Parser parser(text.data(), text.data(), text.data() + text.size(), arena);
  return parser.Parse(consumed);
}

Result<JsonDocument> ReadReply(std::vector<char> body) {
  std::string_view text(body.data(), body.size());
  size_t i = 0;
  while (i < text.size() && json_internal::IsWs(text[i])) ++i;
  if (i < text.size()) {
    const char* kind = nullptr;
    char c = text[i];
    if (c == '[') kind = "an array";
    if (c == '"') kind = "a string";
    if (c == '-' || json_internal::IsDigit(c)) kind = "a number";
    if (c == 't' || c == 'f') kind = "a boolean";
    // Decided on the first byte alone, as the end scanner stops there.
    if (kind) {
      std::string s = "top-level value is ";
      s += kind;
      s += ", not an object or null";
      return Error::Msg(std::move(s));
    }
  }
  JsonArena arena;
  Result<JsonValue> root = ReadJsonValue(text, &arena);
  if (!root.ok()) return root.error();
  return JsonDocument(std::move(body), std::move(arena), root.value());
}

}  // namespace tovrenna

// The parser's scalars (strings, numbers, literals) and its error texts.
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "base/hex.h"
#include "base/utf8.h"
#include "json/parser.h"
#include "json/text.h"

namespace tovrenna::json_internal {
namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The four hex digits at p as a number, or -1 (with *bad at the first
// offending byte) when one is not a hex digit.
int32_t Hex4(const char* p, const char** bad) {
  int32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    int d = HexDigitValue(p[i]);
    if (d < 0) {
      *bad = p + i;
      return -1;
    }
    v = v * 16 + d;
  }
  return v;
}

// Whether the bytes [p, end), fewer than six, begin a \u escape.
bool EscapeCut(const char* p, const char* end) {
  for (const char* c = p; c < end; ++c) {
    size_t i = static_cast<size_t>(c - p);
    if (i == 0 ? *c != '\\' : i == 1 ? *c != 'u' : HexDigitValue(*c) < 0) return false;
  }
  return true;
}

// For a number that from_chars found out of range: whether it is too small
// rather than too large, which the decimal exponent of its first
// significant digit tells (from_chars reports both alike). The number's
// integer digits are [int_begin, int_end), its 'e' at exp_mark (or null),
// and it ends at end.
bool RoundsToZero(const char* int_begin, const char* int_end, const char* exp_mark, const char* end) {
  int64_t mag = 0;
  bool nonzero = false;
  const char* frac_end = exp_mark ? exp_mark : end;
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
    for (; d < end && e <= 1000000000; ++d) e = e * 10 + (*d - '0');  // saturates far beyond any double
    mag += eneg ? -e : e;
  }
  return !nonzero || mag < 0;
}

void AppendOffset(std::string* s, size_t off) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, off);
  s->append(buf, r.ptr);
}

}  // namespace

Error Parser::Syntax(const char* at, const char* context) const {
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
  AppendOffset(&s, Offset(at));
  s += ' ';
  s += context;
  return Error::Msg(std::move(s));
}

Result<JsonValue> Parser::ParseString() {
  const char* quote = p_;
  const char* start = ++p_;  // past the opening quotation mark
  const char* q = start;
  bool plain = true;  // nothing any writer escapes
  if (cut_quote_ != kNoCut && Offset(quote) == cut_quote_) {
    // The string was cut at the end of the bytes that had come then.
    cut_quote_ = kNoCut;
    q = start + (cut_at_ - Offset(start));
    if (cut_escaped_) return ParseEscapedString(start, q, true);
    plain = cut_plain_;
  }
  for (;;) {
    // Most strings of a reply (hashes, hex, script text) are plain ASCII:
    // skip them in bulk, and tell the writers so that they need not look
    // at them again.
    q = FindStringSpecial<kStopNonAscii | kStopHtml>(q, end_);
    if (q == end_) return CutString(quote, q, plain, false);
    auto c = static_cast<unsigned char>(*q);
    if (c == '"') break;
    if (c >= 0x80) {
      size_t n = Utf8SequenceLength(q, end_);
      if (n == 0 && !final_ && Utf8SequenceCut(q, end_)) return CutString(quote, q, plain, false);
      if (n == 0) return ParseEscapedString(start, q);
      q += n;
      plain = false;
      continue;
    }
    if (c == '\\') return ParseEscapedString(start, q);
    if (c == '<' || c == '>' || c == '&') {
      ++q;
      plain = false;
      continue;
    }
    return Syntax(q, "in string literal");  // a control character
  }
  if (static_cast<size_t>(q - start) > kMaxCount) return TooMany();
  // No escape and valid UTF-8: the string is a view into the text.
  std::string_view s(start, static_cast<size_t>(q - start));
  p_ = q + 1;
  return plain ? JsonValue::PlainString(s) : JsonValue::String(s);
}

// Continues a string at q, the first byte that needs decoding, building the
// decoded text in scratch_ and then copying it into the arena once. Decoded
// text may well need no escape either, but such strings are rare enough
// that the writers may look at them again.
Result<JsonValue> Parser::ParseEscapedString(const char* start, const char* q, bool resume) {
  if (!resume) scratch_.assign(start, q);
  const char* quote = start - 1;
  for (;;) {
    const char* run = q;
    q = FindStringSpecial<kStopNonAscii>(q, end_);
    scratch_.append(run, q);
    if (q == end_) return CutString(quote, q, false, true);
    auto c = static_cast<unsigned char>(*q);
    if (c == '"') break;
    if (c >= 0x80) {
      size_t n = Utf8SequenceLength(q, end_);
      if (n > 0) {
        scratch_.append(q, n);
        q += n;
      } else if (!final_ && Utf8SequenceCut(q, end_)) {
        return CutString(quote, q, false, true);
      } else {
        scratch_.append("\xEF\xBF\xBD");  // U+FFFD for each bad byte
        ++q;
      }
      continue;
    }
    if (c < 0x20) return Syntax(q, "in string literal");
    if (Error e = DecodeEscape(quote, &q); !e.ok()) return e;
  }
  if (scratch_.size() > kMaxCount) return TooMany();
  p_ = q + 1;
  return JsonValue::String(arena_->CopyString(scratch_));
}

Error Parser::DecodeEscape(const char* quote, const char** at) {
  const char* q = *at;
  if (end_ - q < 2) return CutString(quote, q, false, true);
  char simple = 0;
  switch (q[1]) {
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
    *at = q + 2;
    return Error();
  }
  const char* bad = nullptr;
  if (end_ - q < 6) {
    for (const char* h = q + 2; h < end_; ++h) {
      if (HexDigitValue(*h) < 0) return Syntax(h, "in \\u hexadecimal character escape");
    }
    return CutString(quote, q, false, true);
  }
  int32_t cp = Hex4(q + 2, &bad);
  if (cp < 0) return Syntax(bad, "in \\u hexadecimal character escape");
  q += 6;
  if (cp >= 0xD800 && cp <= 0xDFFF) {
    // Only a high surrogate directly followed by an escaped low one makes
    // a character; anything else is U+FFFD, and a following escape is
    // then read on its own.
    int32_t lo = -1;
    // Decided when the rest of a low surrogate's escape has come; the
    // high one is read again then.
    if (cp <= 0xDBFF && !final_ && end_ - q < 6 && EscapeCut(q, end_)) return CutString(quote, q - 6, false, true);
    if (cp <= 0xDBFF && end_ - q >= 6 && q[0] == '\\' && q[1] == 'u') lo = Hex4(q + 2, &bad);
    if (lo >= 0xDC00 && lo <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
      q += 6;
    } else {
      cp = 0xFFFD;
    }
  }
  char enc[4];
  scratch_.append(enc, EncodeUtf8(static_cast<uint32_t>(cp), enc));
  *at = q;
  return Error();
}

Result<JsonValue> Parser::ParseNumber() {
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
  // More digits may follow in bytes still to come.
  if (q == end_ && !final_) return Eof();
  p_ = q;
  if (integral && int_end - int_begin <= 15) {
    // Exact in a double: no rounding question, so skip the general path.
    uint64_t u = 0;
    for (const char* d = int_begin; d < int_end; ++d) u = u * 10 + static_cast<uint64_t>(*d - '0');
    double d = static_cast<double>(u);
    return JsonValue::Number(neg ? -d : d);
  }
  double d = 0;
  auto r = std::from_chars(start, q, d);
  if (r.ec == std::errc() && r.ptr == q) return JsonValue::Number(d);
  if (RoundsToZero(int_begin, int_end, exp_mark, q)) return JsonValue::Number(neg ? -0.0 : 0.0);
  return OutOfRange(start, q);
}

Error Parser::OutOfRange(const char* start, const char* end) const {
  std::string s = "number ";
  size_t len = static_cast<size_t>(end - start);
  s.append(start, len > 40 ? 40 : len);
  if (len > 40) s += "...";
  s += " at offset ";
  AppendOffset(&s, Offset(start));
  s += " is out of range";
  return Error::Msg(std::move(s));
}

Result<JsonValue> Parser::ParseLiteral() {
  std::string_view word = *p_ == 't' ? "true" : (*p_ == 'f' ? "false" : "null");
  for (size_t i = 1; i < word.size(); ++i) {
    if (p_ + i == end_) return Eof();
    if (p_[i] != word[i]) {
      std::string context = "in literal ";
      context.append(word);
      return Syntax(p_ + i, context.c_str());
    }
  }
  p_ += word.size();
  if (word[0] == 'n') return JsonValue();
  return JsonValue::Bool(word[0] == 't');
}

}  // namespace tovrenna::json_internal

#include "json/number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tovrenna::json_internal {
namespace {

// The shortest round-trip digits of a finite double and the decimal
// exponent of the first one: value = d1.d2...dn x 10^exp.
struct Decimal {
  char digits[20];
  int count = 0;
  int exp = 0;
  bool negative = false;
};

Decimal Shortest(double d) {
  // to_chars gives the shortest digits without any locale; its scientific
  // form "-d.ddde-XX" is taken apart and laid out by the notation wanted.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  Decimal dec;
  const char* p = buf;
  if (*p == '-') {
    dec.negative = true;
    ++p;
  }
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') dec.digits[dec.count++] = *p;
    ++p;
  }
  ++p;  // 'e'
  bool eneg = *p == '-';
  ++p;  // the exponent's sign is always written
  int e = 0;
  for (; p < r.ptr; ++p) e = e * 10 + (*p - '0');
  dec.exp = eneg ? -e : e;
  return dec;
}

char* Fill(char* p, char c, size_t n) {
  std::memset(p, c, n);
  return p + n;
}

char* Copy(char* p, const char* s, size_t n) {
  std::memcpy(p, s, n);
  return p + n;
}

char* WritePlain(const Decimal& dec, char* p) {
  if (dec.negative) *p++ = '-';
  auto count = static_cast<size_t>(dec.count);
  if (dec.exp < 0) {
    p = Copy(p, "0.", 2);
    p = Fill(p, '0', static_cast<size_t>(-dec.exp - 1));
    return Copy(p, dec.digits, count);
  }
  auto int_digits = static_cast<size_t>(dec.exp) + 1;
  if (count <= int_digits) {
    p = Copy(p, dec.digits, count);
    return Fill(p, '0', int_digits - count);
  }
  p = Copy(p, dec.digits, int_digits);
  *p++ = '.';
  return Copy(p, dec.digits + int_digits, count - int_digits);
}

char* WriteExponent(const Decimal& dec, int min_exp_digits, char* p) {
  if (dec.negative) *p++ = '-';
  *p++ = dec.digits[0];
  if (dec.count > 1) {
    *p++ = '.';
    p = Copy(p, dec.digits + 1, static_cast<size_t>(dec.count - 1));
  }
  *p++ = 'e';
  *p++ = dec.exp < 0 ? '-' : '+';
  int e = dec.exp < 0 ? -dec.exp : dec.exp;
  if (e < 10 && min_exp_digits == 2) *p++ = '0';
  return std::to_chars(p, p + 4, e).ptr;
}

// Integral values of small magnitude (heights, counts, indexes) are most
// numbers of a reply; their digits are those of the integer. Negative zero
// is left to the general path, which keeps its sign.
bool SmallInteger(double d, double limit, int64_t* out) {
  if (!(d > -limit && d < limit)) return false;
  auto i = static_cast<int64_t>(d);
  if (static_cast<double>(i) != d || (i == 0 && std::signbit(d))) return false;
  *out = i;
  return true;
}

// Amounts in coins are most of the other numbers of a reply: values with at
// most eight decimals. When i / 10^8 reads back as d, the digits of i are the
// shortest that do: below 2^25 the doubles are closer than 10^-8 apart, so no
// other decimal of eight places (which includes every shorter one) reads as
// d. From 10^-6 up, these are written plain.
bool FewDecimals(double d, char** p) {
  constexpr double kScale = 1e8;
  double a = std::fabs(d);
  if (!(a >= 1e-6 && a < 33554432.0)) return false;
  auto i = static_cast<int64_t>(a * kScale + 0.5);
  if (static_cast<double>(i) / kScale != a) return false;
  char* o = *p;
  if (d < 0) *o++ = '-';
  int64_t whole = i / 100000000;
  auto frac = static_cast<uint32_t>(i % 100000000);
  o = std::to_chars(o, o + 12, whole).ptr;
  if (frac != 0) {
    *o++ = '.';
    char digits[8];
    for (int k = 7; k >= 0; --k) {
      digits[k] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    size_t n = 8;
    while (digits[n - 1] == '0') --n;
    o = Copy(o, digits, n);
  }
  *p = o;
  return true;
}

}  // namespace

char* WriteJsonNumber(double d, char* p) {
  int64_t i;
  if (SmallInteger(d, 1e15, &i)) return std::to_chars(p, p + 24, i).ptr;
  if (FewDecimals(d, &p)) return p;
  Decimal dec = Shortest(d);
  // Zero comes out of to_chars with exponent 0, so it is plain as well.
  if (dec.exp >= -6 && dec.exp < 21) return WritePlain(dec, p);
  return WriteExponent(dec, 1, p);
}

char* WriteDefaultNumber(double d, char* p) {
  if (std::isnan(d)) return Copy(p, "NaN", 3);
  if (std::isinf(d)) return Copy(p, d > 0 ? "+Inf" : "-Inf", 4);
  int64_t i;
  if (SmallInteger(d, 1e6, &i)) return std::to_chars(p, p + 24, i).ptr;
  Decimal dec = Shortest(d);
  if (dec.exp >= -4 && dec.exp < 6) return WritePlain(dec, p);
  return WriteExponent(dec, 2, p);
}

}  // namespace tovrenna::json_internal

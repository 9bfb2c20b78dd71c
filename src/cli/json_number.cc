#include "cli/json_number.h"

#include <charconv>
#include <cmath>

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

void AppendPlain(const Decimal& dec, std::string* out) {
  if (dec.negative) out->push_back('-');
  if (dec.exp < 0) {
    out->append("0.");
    out->append(static_cast<size_t>(-dec.exp - 1), '0');
    out->append(dec.digits, static_cast<size_t>(dec.count));
    return;
  }
  auto int_digits = static_cast<size_t>(dec.exp) + 1;
  auto count = static_cast<size_t>(dec.count);
  if (count <= int_digits) {
    out->append(dec.digits, count);
    out->append(int_digits - count, '0');
  } else {
    out->append(dec.digits, int_digits);
    out->push_back('.');
    out->append(dec.digits + int_digits, count - int_digits);
  }
}

void AppendExponent(const Decimal& dec, int min_exp_digits, std::string* out) {
  if (dec.negative) out->push_back('-');
  out->push_back(dec.digits[0]);
  if (dec.count > 1) {
    out->push_back('.');
    out->append(dec.digits + 1, static_cast<size_t>(dec.count - 1));
  }
  out->push_back('e');
  out->push_back(dec.exp < 0 ? '-' : '+');
  int e = dec.exp < 0 ? -dec.exp : dec.exp;
  if (e < 10 && min_exp_digits == 2) out->push_back('0');
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, e);
  out->append(buf, r.ptr);
}

}  // namespace

void AppendJsonNumber(double d, std::string* out) {
  Decimal dec = Shortest(d);
  // Zero comes out of to_chars with exponent 0, so it is plain as well.
  if (dec.exp >= -6 && dec.exp < 21) {
    AppendPlain(dec, out);
  } else {
    AppendExponent(dec, 1, out);
  }
}

void AppendDefaultNumber(double d, std::string* out) {
  if (std::isnan(d)) {
    out->append("NaN");
    return;
  }
  if (std::isinf(d)) {
    out->append(d > 0 ? "+Inf" : "-Inf");
    return;
  }
  Decimal dec = Shortest(d);
  if (dec.exp >= -4 && dec.exp < 6) {
    AppendPlain(dec, out);
  } else {
    AppendExponent(dec, 2, out);
  }
}

}  // namespace tovrenna::json_internal

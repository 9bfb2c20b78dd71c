#include "cli/status/human.h"

#include <charconv>

namespace tovrenna {

namespace {

// Digits of a magnitude, taken as unsigned so that the most negative value
// needs no special case. 20 digits hold any uint64_t.
std::string_view DigitsOf(uint64_t magnitude, char (&buf)[20]) {
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude);
  (void)ec;  // cannot fail: the buffer fits the largest uint64_t
  return {buf, static_cast<size_t>(end - buf)};
}

uint64_t MagnitudeOf(int64_t n) {
  // Negating in unsigned arithmetic is defined for INT64_MIN as well.
  return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
}

// "%.2f" of value, then the unit. std::to_chars with a precision rounds the
// exact binary value (ties to even) and never consults the locale, which is
// what the status line promises; snprintf would follow LC_NUMERIC.
std::string Fixed2(double value, std::string_view unit) {
  // Values shown stay below 1e7 (INT64_MAX / 1e12); the buffer still fits
  // any double (at most 309 integer digits), so to_chars cannot fail.
  char buf[320];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  (void)ec;
  std::string out(buf, end);
  out.append(unit);
  return out;
}

}  // namespace

std::string humanInt(int64_t n) {
  char buf[20];
  std::string_view s = DigitsOf(MagnitudeOf(n), buf);
  const bool negative = n < 0;
  if (s.size() <= 3) {
    return negative ? std::string("-").append(s) : std::string(s);
  }
  std::string out;
  // One allocation: sign, digits and at most one separator per three digits.
  out.reserve((negative ? 1 : 0) + s.size() + s.size() / 3);
  if (negative) out.push_back('-');
  for (size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && (s.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(s[i]);
  }
  return out;
}

std::string humanHashrate(int64_t hps) {
  // The unit is chosen on the integer, before rounding, so 999,999 H/s reads
  // "1000.00 kH/s" rather than jumping to the next unit.
  const double d = static_cast<double>(hps);
  if (hps >= 1000000000000) return Fixed2(d / 1e12, " TH/s");
  if (hps >= 1000000000) return Fixed2(d / 1e9, " GH/s");
  if (hps >= 1000000) return Fixed2(d / 1e6, " MH/s");
  if (hps < 1000) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, hps);
    (void)ec;  // cannot fail: 24 bytes hold any int64_t
    return std::string(buf, end).append(" H/s");
  }
  return Fixed2(d / 1000, " kH/s");
}

std::string progressBar(int64_t pct, int64_t width) {
  if (width < 0) width = 0;
  if (pct < 0) pct = 0;
  if (pct > 100) pct = 100;
  // pct * width / 100 without overflowing for a large width: split width
  // into hundreds and a remainder; both partial products stay in range and
  // the sum equals the truncated quotient exactly.
  const int64_t fill = pct * (width / 100) + pct * (width % 100) / 100;
  std::string bar;
  bar.reserve(static_cast<size_t>(width) + 2);
  bar.push_back('[');
  bar.append(static_cast<size_t>(fill), '#');
  bar.append(static_cast<size_t>(width - fill), '.');
  bar.push_back(']');
  return bar;
}

}  // namespace tovrenna

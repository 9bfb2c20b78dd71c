// Locale-independent number texts of the status line.
#ifndef TOVRENNA_CLI_STATUS_HUMAN_H_
#define TOVRENNA_CLI_STATUS_HUMAN_H_

#include <cstdint>
#include <string>

namespace tovrenna {

// All three are pure, never fail and ignore the locale: the group separator
// is always ",", the decimal mark always ".".

/// Decimal with "," between groups of three digits: -1234567 -> "-1,234,567".
/// Defined for every value, INT64_MIN included.
std::string humanInt(int64_t n);

/// A rate in the largest fitting unit of H/s, kH/s, MH/s, GH/s, TH/s, chosen
/// on the integer: below 1000 (negatives included) "%d H/s", otherwise the
/// scaled double rounded to two decimals, ties to even ("1.12 kH/s").
std::string humanHashrate(int64_t hps);

/// "[", pct (clamped to 0..100) * width / 100 "#", the rest ".", "]":
/// width + 2 characters. A negative width counts as 0.
std::string progressBar(int64_t pct, int64_t width);

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_STATUS_HUMAN_H_

// Locale-independent number texts of the status line.
#ifndef TOVRENNA_CLI_HUMAN_H_
#define TOVRENNA_CLI_HUMAN_H_

#include <cstdint>
#include <string>

namespace tovrenna {

/// Decimal with "," between groups of three digits: -1234567 -> "-1,234,567".
std::string humanInt(int64_t n);

/// A rate in the largest fitting unit of H/s, kH/s, MH/s, GH/s, TH/s.
std::string humanHashrate(int64_t hps);

/// "[", pct (clamped to 0..100) * width / 100 "#", the rest ".", "]".
std::string progressBar(int64_t pct, int64_t width);

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_HUMAN_H_

// The two notations in which doubles are written: the JSON text form and
// the default text form. Internal to the JSON module.
#ifndef TOVRENNA_JSON_NUMBER_H_
#define TOVRENNA_JSON_NUMBER_H_

#include <cstddef>

namespace tovrenna::json_internal {

/// Room that either notation may need.
inline constexpr size_t kMaxNumberChars = 32;

/// Writes `d` in the JSON text form at `p` (kMaxNumberChars of room) and
/// returns the end: the shortest digits that read back as `d`, plain from
/// 1e-6 up to below 1e21 (and for zero), otherwise d[.ddd]e+X / e-X without
/// leading zeros in the exponent. REQUIRES: `d` is finite.
char* WriteJsonNumber(double d, char* p);

/// Writes `d` in the default text form the same way: the same digits,
/// plain when the decimal exponent is from -4 to 5, otherwise with an
/// exponent of at least two digits (1e+06, 1e-05). NaN and the infinities
/// give NaN, +Inf, -Inf.
char* WriteDefaultNumber(double d, char* p);

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_NUMBER_H_

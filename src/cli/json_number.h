// The two notations in which doubles are written: the JSON text form and
// the default text form. Internal to the JSON module.
#ifndef TOVRENNA_CLI_JSON_NUMBER_H_
#define TOVRENNA_CLI_JSON_NUMBER_H_

#include <string>

namespace tovrenna::json_internal {

/// Appends `d` in the JSON text form: the shortest digits that read back as
/// `d`, plain from 1e-6 up to below 1e21 (and for zero), otherwise as
/// d[.ddd]e+X / e-X without leading zeros in the exponent. REQUIRES: `d` is
/// finite.
void AppendJsonNumber(double d, std::string* out);

/// Appends `d` in the default text form: the same digits, plain when the
/// decimal exponent is from -4 to 5, otherwise with an exponent of at least
/// two digits (1e+06, 1e-05). NaN and the infinities give NaN, +Inf, -Inf.
void AppendDefaultNumber(double d, std::string* out);

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_CLI_JSON_NUMBER_H_

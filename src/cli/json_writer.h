// Writing JsonValues as text: the compact form (requests), the indented form
// (printed results) and the default text form ("%v" in messages).
//
// Every form writes an object's members in ascending byte-wise order of their
// keys, keeping only the last member of each key.
#ifndef TOVRENNA_CLI_JSON_WRITER_H_
#define TOVRENNA_CLI_JSON_WRITER_H_

#include <string>

#include "base/error.h"
#include "cli/json.h"

namespace tovrenna {

/// Appends the compact JSON text of `v` to `*out`: no whitespace at all.
/// Fails only on a NaN or infinite double; `*out` is then left as it was.
Error WriteJson(const JsonValue& v, std::string* out);

/// Appends the indented JSON text of `v` (two-space unit, no final line
/// feed) to `*out`. Fails as WriteJson does.
Error WriteJsonIndented(const JsonValue& v, std::string* out);

/// As WriteJsonIndented for `v`, a value of `*doc` (as ReadReply made it),
/// and meanwhile gives the pages of doc's text that no string still to be
/// written lies in back to the system, so that a large text and its result
/// are not both resident at their full size. `*doc` is spent afterwards:
/// its strings may read as zero bytes, and it may only be destroyed.
Error WriteJsonIndentedReleasing(const JsonValue& v, JsonDocument* doc, std::string* out);

/// Appends the default text form of `v`; nullptr (a missing member) and null
/// give "<nil>". Never fails.
void AppendDefaultText(const JsonValue* v, std::string* out);
inline std::string DefaultText(const JsonValue* v) {
  std::string s;
  AppendDefaultText(v, &s);
  return s;
}

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_JSON_WRITER_H_

// Writing JsonValues as text: the compact form (requests), the indented form
// (printed results) and the default text form ("%v" in messages).
//
// Every form writes an object's members in ascending byte-wise order of their
// keys, keeping only the last member of each key.
#ifndef TOVRENNA_JSON_WRITER_H_
#define TOVRENNA_JSON_WRITER_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace tovrenna {

/// Appends the compact JSON text of `v` to `*out`: no whitespace at all.
/// Fails only on a NaN or infinite double; `*out` is then left as it was.
Error WriteJson(const JsonValue& v, std::string* out);

/// Receives the text of a draining writer, piece by piece.
using JsonDrainFn = void (*)(void* ctx, std::string_view text);

/// Writes the indented JSON text of `v` (two-space unit, no final line
/// feed) and then `tail` to `drain` as it is made: a text with its tail of
/// up to kDrainChunkBytes (json/tuning.h) in one piece, a larger one in
/// pieces of a few hundred KiB (or of one larger string), so that a text of
/// any size is built in a buffer that stays in cache, not in fresh memory
/// of its full size.
///
/// Fails as WriteJson does, after part of the text may have been drained;
/// a value ReadReply made holds no non-finite number and never fails.
Error WriteJsonIndentedDraining(const JsonValue& v, std::string_view tail, JsonDrainFn drain, void* ctx);

/// Appends the default text form of `v`; nullptr (a missing member) and null
/// give "<nil>". Never fails.
void AppendDefaultText(const JsonValue* v, std::string* out);

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_WRITER_H_

// Helpers of the writer tests: a value's texts, or "error: " and the error.
#ifndef TOVRENNA_JSON_WRITER_TEST_UTIL_H_
#define TOVRENNA_JSON_WRITER_TEST_UTIL_H_

#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"

namespace tovrenna {

/// A JsonDrainFn that appends each piece to the std::string at `ctx`.
inline void AppendPiece(void* ctx, std::string_view piece) { static_cast<std::string*>(ctx)->append(piece); }

inline std::string Compact(const JsonValue& v) {
  std::string out;
  Error err = WriteJson(v, &out);
  return err.ok() ? out : "error: " + err.text();
}

/// The indented text, as the draining writer hands it over.
inline std::string Indented(const JsonValue& v) {
  std::string out;
  Error err = WriteJsonIndentedDraining(v, "", AppendPiece, &out);
  return err.ok() ? out : "error: " + err.text();
}

inline std::string DefaultText(const JsonValue* v) {
  std::string out;
  AppendDefaultText(v, &out);
  return out;
}

/// Reads `text` and writes it back in the given form.
inline std::string Rewrite(std::string_view text, bool indented = false) {
  JsonArena arena;
  Result<JsonValue> r = ReadJsonValue(text, &arena);
  if (!r.ok()) return "read error: " + r.error().text();
  return indented ? Indented(r.value()) : Compact(r.value());
}

inline std::string DefaultOf(std::string_view text) {
  JsonArena arena;
  Result<JsonValue> r = ReadJsonValue(text, &arena);
  if (!r.ok()) return "read error: " + r.error().text();
  return DefaultText(&r.value());
}

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_WRITER_TEST_UTIL_H_

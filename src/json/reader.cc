// The reader's entries for a whole text at once.
#include "json/reader.h"

#include <string>

#include "json/parser.h"

namespace tovrenna {

Result<JsonValue> ReadJsonValue(std::string_view text, JsonArena* arena, size_t* consumed) {
  json_internal::Parser parser(text.data(), text.data(), text.data() + text.size(), arena);
  return parser.Parse(consumed);
}

// Kinds are told by the first byte alone. Any byte that starts no array, string, number or boolean
// gives an ok Error, so '{' and 'n' pass, but so does '<': the parser then reports it as a syntax
// error with its offset.
Error json_internal::NotObjectOrNullError(char c) {
  const char* kind = nullptr;
  if (c == '[') kind = "an array";
  if (c == '"') kind = "a string";
  if (c == '-' || (c >= '0' && c <= '9')) kind = "a number";
  if (c == 't' || c == 'f') kind = "a boolean";
  if (!kind) return Error();
  std::string s = "top-level value is ";
  s += kind;
  s += ", not an object or null";
  return Error::Msg(std::move(s));
}

Result<JsonDocument> ReadReply(std::vector<char> body) {
  std::string_view text(body.data(), body.size());
  // For an empty or all-whitespace body i equals text.size(), and the parser reports the
  // unexpected end.
  const size_t i = static_cast<size_t>(SkipJsonWhitespace(text.data(), text.data() + text.size()) - text.data());
  // Decided on the first byte alone, as the stream reader stops there.
  if (i < text.size()) {
    if (Error e = json_internal::NotObjectOrNullError(text[i]); !e.ok()) return e;
  }
  JsonArena arena;
  Result<JsonValue> root = ReadJsonValue(text, &arena);
  if (!root.ok()) return root.error();
  // Moving a vector hands over its buffer without moving the bytes, so the root's views into text
  // stay valid.
  return JsonDocument(std::move(body), std::move(arena), root.value());
}

}  // namespace tovrenna

// Reading with tails on the calling thread, as the tests and the fuzzer
// meet tails at every start: each tail is read to its end, the last one
// first, before the parser runs.
#ifndef TOVRENNA_JSON_TAIL_READER_TEST_UTIL_H_
#define TOVRENNA_JSON_TAIL_READER_TEST_UTIL_H_

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/parser.h"
#include "json/tail_reader.h"
#include "json/value.h"

namespace tovrenna::json_internal {

/// Reads the first value of `text` as one parser does, with a chain of
/// tails read first, each from the first comma at or after its offset in
/// `search_from` (ascending).
inline Result<JsonValue> ReadJsonValueTailsFirst(std::string_view text, JsonArena* arena, size_t* consumed,
                                                 std::span<const size_t> search_from) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  std::vector<const char*> from;
  for (size_t offset : search_from) from.push_back(begin + std::min(offset, text.size()));
  std::vector<std::unique_ptr<Tail>> tails = MakeTailChain(begin, end, from);
  for (size_t i = tails.size(); i-- > 0;) tails[i]->Read();
  Parser parser(begin, begin, end, arena);
  Result<Progress> r = tails.empty() ? parser.Run() : tails[0]->RunParser(&parser, arena);
  if (!r.ok()) return r.error();
  if (consumed) *consumed = parser.offset();
  return parser.value();
}

/// With one tail.
inline Result<JsonValue> ReadJsonValueTailFirst(std::string_view text, JsonArena* arena, size_t* consumed,
                                                size_t search_from) {
  return ReadJsonValueTailsFirst(text, arena, consumed, std::span<const size_t>(&search_from, 1));
}

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_TAIL_READER_TEST_UTIL_H_

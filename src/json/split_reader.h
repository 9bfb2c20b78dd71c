// Reading a large text in two halves: the second from a comma near the
// middle on (the "tail"), by a helper thread, while the main parser reads
// from the start. Internal to the JSON module; ReadJsonValue uses it from
// kSplitReadBytes on.
//
// The result is the same as one parser's in every case, errors included:
// the main parser takes the tail's work over only where it meets the comma
// right before the tail's start, and only the containers the tail closed
// without a fault; anything else it reads itself.
#ifndef TOVRENNA_JSON_SPLIT_READER_H_
#define TOVRENNA_JSON_SPLIT_READER_H_

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace tovrenna::json_internal {

/// Who reads the tail, and when.
enum class SplitMode {
  kConcurrent,  // a helper thread, while the main parser reads the first half
  // The calling thread, before the main parser starts: no thread, and the
  // main parser finds the tail's work done wherever it starts (tests use it
  // to try every start).
  kTailFirst,
};

/// Reads the first value of `text` as one parser does, with a tail from the
/// first comma at or after offset `search_from`. Without helper threads
/// (-DTOVRENNA_THREADS=OFF) kConcurrent runs as kTailFirst.
Result<JsonValue> ReadJsonValueSplit(std::string_view text, JsonArena* arena, size_t* consumed,
                                     size_t search_from, SplitMode mode);

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_SPLIT_READER_H_

// Writing the indented text of a value whose largest array is written by
// several writers: the main writer, which writes all the rest, and helper
// threads, one per processor the process may use beyond the caller's (up to
// kMaxParallelWriteHelpers). Internal to the JSON module;
// WriteJsonIndentedDraining uses it.
//
// The array's items are cut into blocks of kParallelWriteBlockItems. The
// writers take blocks in order and write each into a buffer of a pool of
// kParallelWriteBuffersPerWriter per writer; the main writer puts them into
// its text in order. The text is the same as one writer's; only a few
// blocks' worth of it is held aside at a time.
#ifndef TOVRENNA_JSON_PARALLEL_WRITER_H_
#define TOVRENNA_JSON_PARALLEL_WRITER_H_

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "json/writer_internal.h"

namespace tovrenna::json_internal {

/// Who writes the helper's blocks, and when.
enum class ParallelMode {
  kConcurrent,   // helper threads, alongside the main writer
  kHelperFirst,  // one helper thread that writes all it can before the main writer starts
  // No thread: the helper's blocks are written on the calling thread,
  // taking turns with the main writer's.
  kInline,
};

/// The array in `root` worth writing with several writers, or none: following
/// the container with the most elements a few levels down, an array of at
/// least kParallelWriteMinItems items. Sets *depth to the depth of its
/// items.
JsonLookup FindParallelArray(const JsonValue& root, size_t* depth);

/// Writes `root` and then `tail` with `main`, an indented writer, the items
/// of `array` (from FindParallelArray) by several writers. Fails as main's Write
/// would. Built only with helper threads.
/// `helpers`: for kConcurrent, how many helper threads; 0 for one per
/// processor the process may use beyond the caller's.
Error WriteParallel(Writer* main, const JsonValue& root, const JsonValue& array, size_t depth,
                    std::string_view tail, ParallelMode mode, size_t helpers = 0);

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_PARALLEL_WRITER_H_

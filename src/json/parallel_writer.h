// Writing the indented text of a value whose largest array is written by
// two writers: the main writer, which writes all the rest, and a helper
// thread. Internal to the JSON module; WriteJsonIndentedDraining uses it.
//
// The array's items are cut into blocks of kParallelWriteBlockItems. The two
// writers take blocks in order and write each into a buffer of a pool of
// kParallelWritePoolBuffers; the main writer puts them into its text in
// order. The text is the same as one writer's; only a few blocks' worth of
// it is held aside at a time.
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
  kConcurrent,   // a helper thread, alongside the main writer
  kHelperFirst,  // a helper thread that writes all it can before the main writer starts
  // No thread: the helper's blocks are written on the calling thread,
  // taking turns with the main writer's.
  kInline,
};

/// The array in `root` worth writing with two writers, or null: following
/// the container with the most elements a few levels down, an array of at
/// least kParallelWriteMinItems items. Sets *depth to the depth of its
/// items.
const JsonValue* FindParallelArray(const JsonValue& root, size_t* depth);

/// Writes `root` and then `tail` with `main`, an indented writer, the items
/// of `array` (from FindParallelArray) by two writers. Fails as main's Write
/// would. Without helper threads (-DTOVRENNA_THREADS=OFF) every mode runs as
/// kInline.
Error WriteParallel(Writer* main, const JsonValue& root, const JsonValue* array, size_t depth,
                    std::string_view tail, ParallelMode mode);

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_PARALLEL_WRITER_H_

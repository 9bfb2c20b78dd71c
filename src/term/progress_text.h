// The words and numbers of the progress line of a slow reply. Pure, and
// independent of the locale: the decimal mark is always ".".
#ifndef TOVRENNA_TERM_PROGRESS_TEXT_H_
#define TOVRENNA_TERM_PROGRESS_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovrenna {

/// A byte count in binary units: below 1024 "%d B", otherwise one
/// decimal in the largest of KiB, MiB, GiB, TiB, PiB, EiB that keeps the
/// rounded number below 1024 ("1.0 KiB", "12.3 MiB"); rounded half up.
std::string BinaryBytes(uint64_t n);

/// "receiving reply: 12.3 MiB of 64.0 MiB (19%) at 2.0 MiB/s", or without
/// a total (0: not announced) "receiving reply: 12.3 MiB at 2.0 MiB/s".
/// The percentage is truncated and never above 100, even when more came
/// than was announced. Where that is wider than `max_cells`, the words go
/// first ("12.3 MiB of 64.0 MiB (19%) at 2.0 MiB/s"), then the total
/// ("12.3 MiB (19%) at 2.0 MiB/s"); the shortest form is returned when
/// none fits, for the caller to cut.
std::string ProgressText(uint64_t received, uint64_t total, uint64_t bytes_per_second,
                         size_t max_cells = SIZE_MAX);

}  // namespace tovrenna

#endif  // TOVRENNA_TERM_PROGRESS_TEXT_H_

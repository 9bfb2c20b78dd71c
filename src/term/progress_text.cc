/*
 * Formats byte counts with integer arithmetic and joins them into a progress line. ProgressText
 * puts received, total and rate through BinaryBytes, then tries its layouts from longest to
 * shortest against the width. Neither function keeps state.
 */
#include "term/progress_text.h"

#include <algorithm>

namespace tovrenna {

std::string BinaryBytes(uint64_t n) {
  if (n < 1024) return std::to_string(n) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  __extension__ typedef unsigned __int128 Wide;  // n * 10 does not fit 64 bits
  size_t unit = 0;
  Wide scale = 1024;
  Wide tenths = (static_cast<Wide>(n) * 10 + scale / 2) / scale;
  // Testing the rounded value moves 1048525 on from 1024.0 KiB to 1.0 MiB; the last unit has no
  // successor.
  while (tenths >= 10240 && unit + 1 < std::size(kUnits)) {
    ++unit;
    scale *= 1024;
    // Recomputed from n, so rounding happens once.
    tenths = (static_cast<Wide>(n) * 10 + scale / 2) / scale;
  }
  const auto t = static_cast<uint64_t>(tenths);
  return std::to_string(t / 10) + "." + std::to_string(t % 10) + " " + kUnits[unit];
}

std::string ProgressText(uint64_t received, uint64_t total, uint64_t bytes_per_second, size_t max_cells) {
  const std::string got = BinaryBytes(received);
  const std::string rate = " at " + BinaryBytes(bytes_per_second) + "/s";
  std::string of, pct;
  // A total of 0 must not reach the division.
  if (total > 0) {
    __extension__ typedef unsigned __int128 Wide;
    const auto p = static_cast<uint64_t>(std::min<Wide>(static_cast<Wide>(received) * 100 / total, 100));
    of = " of " + BinaryBytes(total);
    pct = " (" + std::to_string(p) + "%)";
  }
  // All ASCII: a byte is a cell.
  std::string text = "receiving reply: " + got + of + pct + rate;
  if (text.size() <= max_cells) return text;
  text = got + of + pct + rate;
  if (text.size() <= max_cells) return text;
  return got + pct + rate;
}

}  // namespace tovrenna

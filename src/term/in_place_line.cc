/*
 * Cuts a line to the terminal's width and pads it over the text of the call before, whose width is
 * kept between calls.
 */
#include "term/in_place_line.h"

#include <algorithm>

#include "term/cells.h"

namespace tovrenna {

std::string InPlaceLine::Fit(std::string_view line, int columns) {
  if (columns <= 0) return std::string(line);
  std::string_view content = line;
  if (content.starts_with('\r')) content.remove_prefix(1);
  if (content.ends_with('\r')) content.remove_suffix(1);
  const size_t end = content.find_last_not_of(' ');
  const std::string_view text = end == std::string_view::npos ? std::string_view() : content.substr(0, end + 1);
  const size_t spaces = content.size() - text.size();

  const size_t limit = static_cast<size_t>(columns - 1);
  const RowText row = FitCells(text, limit);
  // Measured against the last text without its padding: after 70 cells, "abc" with 2 spaces gets
  // max(5, 70) = 70, and the same line again max(5, 3) = 5.
  const size_t want = std::max(row.cells + spaces, text_cells_);
  const size_t pad = std::min(want, limit) - row.cells;

  std::string out;
  out.reserve(row.text.size() + pad + 2);
  out.push_back('\r');
  out.append(row.text).append(pad, ' ').push_back('\r');
  drawn_cells_ = row.cells + pad;
  text_cells_ = row.cells;
  return out;
}

}  // namespace tovrenna

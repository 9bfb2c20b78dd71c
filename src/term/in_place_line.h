// A line that is rewritten in place on a terminal ("\r", the text, its
// trailing spaces, "\r"): cut so that it never wraps, since a wrapped line
// can no longer be rewritten and every refresh would add a row.
#ifndef TOVRENNA_TERM_IN_PLACE_LINE_H_
#define TOVRENNA_TERM_IN_PLACE_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrenna {

class InPlaceLine {
 public:
  /// `line` as it goes to a terminal of `columns` columns. The text
  /// between the carriage returns, trailing spaces included, is cut to
  /// columns - 1 cells (the last column is left free: writing there makes
  /// some terminals wrap at once); a text wider than that is cut itself,
  /// with "…" in its last cell (term/cells.h, control characters as "?").
  /// The spaces reach at least as far as the text of the line drawn last,
  /// within the limit, so nothing of a longer line before stays on screen. `columns` 0 (width unknown) gives `line` unchanged.
  std::string Fit(std::string_view line, int columns);
  /// The cells between the carriage returns of the last fitted line.
  size_t drawn_cells() const { return drawn_cells_; }

 private:
  size_t drawn_cells_ = 0;  // of the last fitted line
  size_t text_cells_ = 0;   // of its text, without the spaces
};

}  // namespace tovrenna

#endif  // TOVRENNA_TERM_IN_PLACE_LINE_H_

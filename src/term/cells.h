// How much room text takes on a terminal, and text cut to fit a row.
#ifndef TOVRENNA_TERM_CELLS_H_
#define TOVRENNA_TERM_CELLS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrenna {

/// The cells a terminal gives one code point: 0 for combining marks and
/// invisible format characters, 2 for East Asian wide and full-width
/// characters and the common emoji blocks, 1 for everything else. A
/// table of the main blocks, not the full Unicode width data: close enough
/// for URLs and status texts, and independent of the locale.
int CodePointCells(char32_t cp);

/// `text` as it goes onto one row of a terminal: every control character
/// (C0, DEL, C1) and every byte that is not valid UTF-8 becomes "?", so
/// nothing in it can move the cursor or start an escape sequence.
struct RowText {
  std::string text;
  size_t cells = 0;
};
RowText ForRow(std::string_view text);

/// ForRow(text), cut to at most `max_cells`: when it is wider, as many
/// whole characters as fit in max_cells - 1 cells and "…" (U+2026) in the
/// last. 0 gives the empty text.
RowText FitCells(std::string_view text, size_t max_cells);

}  // namespace tovrenna

#endif  // TOVRENNA_TERM_CELLS_H_

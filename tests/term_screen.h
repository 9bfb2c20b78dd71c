// What a terminal of a given width shows for the bytes a program wrote: a
// small emulator of what the program's terminal paths use. Printable
// characters (UTF-8, one cell each) overwrite the cell under the cursor and
// wrap at the last column as xterm does (the cursor waits in the last
// column until the next character); "\r" returns to the first column, "\n"
// moves down a row, "\b" back a column; CSI sequences ending in "m" (colour)
// are taken out, "ESC [ K" erases to the end of the row; any other escape
// sequence is counted as unknown. Other control bytes show nothing.
#ifndef TOVRENNA_TESTS_TERM_SCREEN_H_
#define TOVRENNA_TESTS_TERM_SCREEN_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovrenna {

class TermScreen {
 public:
  explicit TermScreen(size_t columns) : columns_(columns), rows_(1) {}
  void Feed(std::string_view bytes);

  /// Every row reached so far, its trailing blanks left out.
  std::vector<std::string> Rows() const;
  /// The rows that are not blank.
  std::vector<std::string> Text() const;
  size_t unknown_sequences() const { return unknown_; }

 private:
  void Put(std::string_view cell);

  size_t columns_;
  std::vector<std::vector<std::string>> rows_;  // cells of each row
  size_t row_ = 0, col_ = 0;
  bool pending_wrap_ = false;
  size_t unknown_ = 0;
  std::string escape_;  // an escape sequence being read
  std::string utf8_;    // a character being read
};

}  // namespace tovrenna

#endif  // TOVRENNA_TESTS_TERM_SCREEN_H_

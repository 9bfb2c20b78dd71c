// Whether output for a person gets colour.
#ifndef TOVRENNA_TERM_COLOUR_CHOICE_H_
#define TOVRENNA_TERM_COLOUR_CHOICE_H_

#include <string_view>

namespace tovrenna {

/// The three conditions, given: `fd_is_terminal`, the values of NO_COLOR
/// and TERM (empty when unset). Colour when the descriptor is a terminal,
/// NO_COLOR is empty (https://no-color.org: any non-empty value turns
/// colour off) and TERM names a terminal other than "dumb".
bool ColourWanted(bool fd_is_terminal, std::string_view no_color, std::string_view term);

/// ColourWanted for `fd` and the process environment.
bool ColourWantedOn(int fd);

}  // namespace tovrenna

#endif  // TOVRENNA_TERM_COLOUR_CHOICE_H_

/*
 * Takes the decision on plain values in one function, which the other feeds from isatty and the
 * process environment.
 */
#include "term/colour_choice.h"

#include <unistd.h>

#include "base/env.h"

namespace tovrenna {

bool ColourWanted(bool fd_is_terminal, std::string_view no_color, std::string_view term) {
  return fd_is_terminal && no_color.empty() && !term.empty() && term != "dumb";
}

bool ColourWantedOn(int fd) { return ColourWanted(::isatty(fd) == 1, GetEnv("NO_COLOR"), GetEnv("TERM")); }

}  // namespace tovrenna

// What the end-to-end tests on a terminal share: the status lines written
// to a pseudo-terminal, and a dashboard that runs on one.
#ifndef TOVRENNA_TESTS_TERMINAL_DASHBOARD_H_
#define TOVRENNA_TESTS_TERMINAL_DASHBOARD_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "pty_terminal.h"

namespace tovrenna {

/// The code points of `s`, each one cell on the terminals tested.
std::vector<std::string> Chars(const std::string& s);

/// The texts between pairs of carriage returns: the status lines written.
std::vector<std::string> StatusLines(const std::string& bytes);

/// `status` on a terminal of its own, until it has written enough lines.
struct Dashboard {
  Pty pty;
  pid_t pid = -1;
  std::string seen;  // everything the terminal received

  /// Starts the dashboard on a terminal `columns` wide against `url`.
  bool Start(int columns, const std::string& url);
  /// Reads until at least `lines` status lines have come (60 s at most).
  bool WaitForLines(size_t lines);
  /// Ends it with SIGTERM and reads its last bytes; the wait status.
  int Stop();
};

}  // namespace tovrenna

#endif  // TOVRENNA_TESTS_TERMINAL_DASHBOARD_H_

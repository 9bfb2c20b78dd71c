/*
 * Queries the window size by ioctl and turns failure into 0.
 */
#include "term/width.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tovrenna {

int TerminalColumns(int fd) {
  winsize w{};
  if (::ioctl(fd, TIOCGWINSZ, &w) != 0) return 0;
  return w.ws_col;
}

}  // namespace tovrenna

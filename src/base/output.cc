#include "base/output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovrenna {

Error WriteAll(int fd, std::string_view s) {
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n >= 0) {
      p += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking descriptor handed over by the parent: wait until the
      // reader makes room. An error or hang-up wakes the poll too, and the
      // next write then says what happened.
      pollfd pfd = {fd, POLLOUT, 0};
      if (::poll(&pfd, 1, -1) < 0 && errno != EINTR && errno != EAGAIN) {
        return Error::Msg(std::strerror(errno));
      }
      continue;
    }
    return Error::Msg(std::strerror(errno));
  }
  return Error();
}

Error OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number: this one, as those below it are
    // open by now.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) return Error::Wrap("open /dev/null", Error::Msg(std::strerror(errno)));
  }
  return Error();
}

}  // namespace tovrenna

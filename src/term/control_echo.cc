#include "term/control_echo.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace tovrenna {

namespace {

bool InForeground(int fd) { return ::isatty(fd) == 1 && ::tcgetpgrp(fd) == ::getpgrp(); }

// With SIGTTOU blocked, a process moved to the background meanwhile (Ctrl-Z,
// then bg) is not stopped by the change; it only changes the terminal after
// checking it is still in the foreground.
bool SetAttributes(int fd, const termios& t) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  int rc;
  do {
    rc = ::tcsetattr(fd, TCSANOW, &t);
  } while (rc != 0 && errno == EINTR);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return rc == 0;
}

}  // namespace

ControlEchoOff::ControlEchoOff(int fd) {
#ifdef ECHOCTL  // a BSD and Linux setting, not POSIX
  termios t;
  if (!InForeground(fd) || ::tcgetattr(fd, &t) != 0 || (t.c_lflag & ECHOCTL) == 0) return;
  saved_ = t;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  if (SetAttributes(fd, t)) fd_ = fd;
#else
  (void)fd;
#endif
}

ControlEchoOff::~ControlEchoOff() {
  // A job that lost the foreground meanwhile leaves the terminal alone: the
  // shell that took it back has set its own settings, and the job now in
  // front may rely on them.
  if (fd_ >= 0 && InForeground(fd_)) SetAttributes(fd_, saved_);
}

}  // namespace tovrenna

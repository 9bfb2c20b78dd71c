#include "term/control_echo.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

bool echoesControls(int fd) {
  termios t;
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHOCTL) != 0;
}

bool sameSettings(const termios& a, const termios& b) {
  for (size_t i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

// Runs `body` in a child process that leads a new session whose controlling
// terminal is a fresh pseudo-terminal, with the terminal's descriptor and
// the pid of a second process group in that session (stopped until the
// child ends). Returns the child's exit status: 0 when every check of
// `body` held, else the number of the first one that failed.
int onOwnTerminal(int (*body)(int tty, pid_t other_group)) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 100;
  const char* name = ::ptsname(master);
  if (name == nullptr) return 101;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setsid() < 0) ::_exit(102);
    int tty = ::open(name, O_RDWR | O_NOCTTY);
    if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) ::_exit(103);
    pid_t other = ::fork();
    if (other == 0) {
      ::setpgid(0, 0);
      ::pause();
      ::_exit(0);
    }
    ::setpgid(other, other);  // both sides, so neither waits for the other
    int rc = body(tty, other);
    ::kill(other, SIGKILL);
    ::_exit(rc);
  }
  int status = -1;
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0) {
  }
  ::close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(ControlEchoOff, InTheForegroundTurnsEchoOffAndPutsEverythingBack) {
  EXPECT_EQ(onOwnTerminal([](int tty, pid_t) {
              termios before;
              if (::tcgetattr(tty, &before) != 0 || (before.c_lflag & ECHOCTL) == 0) return 1;
              {
                ControlEchoOff quiet(tty);
                if (!quiet.changed() || echoesControls(tty)) return 2;
                termios during;
                ::tcgetattr(tty, &during);
                during.c_lflag |= ECHOCTL;
                if (!sameSettings(before, during)) return 3;  // nothing else touched
              }
              termios after;
              if (::tcgetattr(tty, &after) != 0 || !sameSettings(before, after)) return 4;
              return 0;
            }),
            0);
}

// A background job must neither stop on SIGTTOU nor change the terminal
// under the job in front; a job that lost the foreground meanwhile leaves
// the settings to whoever holds it now.
TEST(ControlEchoOff, LeavesTheTerminalToTheForegroundGroup) {
  EXPECT_EQ(onOwnTerminal([](int tty, pid_t other) {
              signal(SIGTTOU, SIG_IGN);  // so this process may hand the terminal over
              if (::tcsetpgrp(tty, other) != 0) return 1;
              {
                ControlEchoOff quiet(tty);
                if (quiet.changed() || !echoesControls(tty)) return 2;
              }
              if (::tcsetpgrp(tty, ::getpgrp()) != 0) return 3;
              {
                ControlEchoOff quiet(tty);
                if (!quiet.changed()) return 4;
                if (::tcsetpgrp(tty, other) != 0) return 5;
              }
              return echoesControls(tty) ? 6 : 0;
            }),
            0);
}

TEST(ControlEchoOff, NoTerminalOrEchoAlreadyOffChangesNothing) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(ControlEchoOff(fds[0]).changed());
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(onOwnTerminal([](int tty, pid_t) {
              termios t;
              ::tcgetattr(tty, &t);
              t.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
              if (::tcsetattr(tty, TCSANOW, &t) != 0) return 1;
              return ControlEchoOff(tty).changed() ? 2 : 0;
            }),
            0);
}

}  // namespace
}  // namespace tovrenna

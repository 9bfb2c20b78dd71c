/*
 * Lets a test play the terminal for the command-line client. Pty holds both ends of a
 * pseudo-terminal; SpawnOnTerminal forks a child that opens the slave end by name, so Open must
 * have succeeded first. ReadUntil gathers the output from the master end, and Reap collects the
 * child's status, which the caller must do once for each child.
 */
#include "pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "sanitizers.h"

namespace tovrenna {

bool Pty::Open(int columns, bool raw_output) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
  const char* n = ::ptsname(master);
  if (n == nullptr) return false;
  name = n;
  // Holding the slave end open here keeps reads of the master from failing while no child has it
  // open.
  slave = ::open(n, O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Close-on-exec keeps the master out of the child, and O_NONBLOCK keeps ReadUntil from hanging
  // in read.
  if (slave < 0 || ::fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(master, F_SETFL, O_NONBLOCK) != 0) {
    return false;
  }
  if (raw_output) {
    termios t;
    if (::tcgetattr(slave, &t) != 0) return false;
    // Without this the terminal turns "\n" into "\r\n", and a test would not see the exact bytes
    // written.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (::tcsetattr(slave, TCSANOW, &t) != 0) return false;
  }
  return columns == 0 || SetColumns(columns);
}

Pty::~Pty() {
  if (master >= 0) ::close(master);
  if (slave >= 0) ::close(slave);
}

bool Pty::SetColumns(int columns) {
  winsize w{};
  w.ws_row = 24;
  w.ws_col = static_cast<unsigned short>(columns);
  return ::ioctl(master, TIOCSWINSZ, &w) == 0;
}

bool Pty::ReadUntil(std::string* seen, const std::function<bool(const std::string&)>& done,
                    TermClock::time_point deadline) {
  // `done` is asked before the deadline is checked, so text that already suffices succeeds even
  // when time is up.
  while (!done(*seen)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TermClock::now()).count();
    if (left <= 0) return false;
    // In short slices, so that a `done` that looks elsewhere (has the child
    // ended?) is asked again while nothing comes.
    pollfd p{master, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the checks above. With 120 ms left the waits
    // are about 50, 50 and 20 ms.
    if (::poll(&p, 1, static_cast<int>(std::min<long>(left, 50))) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) seen->append(buf, static_cast<size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return done(*seen);
  }
  return true;
}

pid_t SpawnOnTerminal(const Pty& pty, const TerminalStreams& streams, const std::vector<std::string>& args,
                      const CliEnv& env) {
  // The child gets only the sanitizer variables and `env`, not the rest of this environment. All
  // strings are in place before pointers to them are taken, as growth of the vector could move
  // them.
  std::vector<std::string> env_strings;
  for (const char* name : kSanitizerVariables) {
    if (const char* v = std::getenv(name)) env_strings.push_back(std::string(name) + "=" + v);
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> argv{const_cast<char*>(CliPath())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* tty_name = pty.name.c_str();

  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The child: only async-signal-safe calls from here to exec.
  sigset_t none;
  sigemptyset(&none);
  // A blocked signal mask and ignored signals survive exec, so both are reset.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGTTOU, SIGWINCH}) sigaction(sig, &dfl, nullptr);
  // Only a session leader without a terminal can take one with TIOCSCTTY. The exit codes 120 to
  // 122 tell which setup step failed.
  if (::setsid() < 0) ::_exit(120);
  const int tty = ::open(tty_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) ::_exit(121);
  const int in = streams.in_on_tty ? tty : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // dup2 copies lack close-on-exec, so 0, 1 and 2 survive exec while `tty` itself closes.
  if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(streams.out < 0 ? tty : streams.out, 1) < 0 ||
      ::dup2(streams.err < 0 ? tty : streams.err, 2) < 0) {
    ::_exit(122);
  }
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// Returns the raw wait status, to be read with WIFEXITED and the like, or -1 when the child had to
// be killed or could not be waited for.
int Reap(pid_t pid, TermClock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    if (TermClock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::usleep(5000);
  }
}

bool HasEnded(pid_t pid) {
  // Zeroed because waitid also returns 0 while the child runs. WNOWAIT leaves the status for Reap.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Takes over `fd` and closes it. On a pipe it blocks until every write end is closed, the caller's
// own included.
std::string ReadToEnd(int fd) {
  std::string s;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      s.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return s;
}

}  // namespace tovrenna

// The status command on a pseudo-terminal, as an operator sees it: Ctrl-C
// typed at the terminal ends the dashboard with the last line whole, and
// the terminal's settings afterwards are those from before.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runner.h"
#include "fake_node.h"

namespace tovrenna {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const std::string kRelayText =
    "[relay]   height=7  peers=0  (mining disabled)" + std::string(24, ' ');

// What a terminal shows for `bytes`: "\r" returns to the first column, "\n"
// moves down a line, other control bytes show nothing, and every other
// byte overwrites the cell under the cursor.
std::vector<std::string> screenOf(const std::string& bytes) {
  std::vector<std::string> rows(1);
  size_t row = 0, col = 0;
  for (char c : bytes) {
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      if (++row == rows.size()) rows.emplace_back();
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
      if (rows[row].size() <= col) rows[row].resize(col + 1, ' ');
      rows[row][col++] = c;
    }
  }
  return rows;
}

std::string without(std::string s, char c) {
  s.erase(std::remove(s.begin(), s.end(), c), s.end());
  return s;
}

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A pseudo-terminal whose slave stays open here too, so its settings can be
// read while the child runs and after it ended.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string name;

  bool Open() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
    const char* n = ::ptsname(master);
    if (n == nullptr) return false;
    name = n;
    slave = ::open(n, O_RDWR | O_NOCTTY | O_CLOEXEC);
    return slave >= 0 && ::fcntl(master, F_SETFD, FD_CLOEXEC) == 0 &&
           ::fcntl(master, F_SETFL, O_NONBLOCK) == 0;
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }

  // Reads what the terminal received until `done(all so far)` holds or the
  // deadline passes.
  template <typename Done>
  bool ReadUntil(std::string* screen, Done done, Clock::time_point deadline) {
    while (!done(*screen)) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) screen->append(buf, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return done(*screen);
    }
    return true;
  }
};

// Starts the binary as the leader of a new session whose controlling
// terminal is `pty`, so the terminal's interrupt character reaches it. Its
// stdout is the terminal, its stderr the pipe `err_pipe`, its stdin the
// terminal or /dev/null.
pid_t spawnOnTerminal(const Pty& pty, bool stdin_on_tty, const std::vector<std::string>& args,
                      int err_pipe[2]) {
  std::vector<std::string> env_strings;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"}) {
    if (const char* v = std::getenv(name)) env_strings.push_back(std::string(name) + "=" + v);
  }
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
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGTTOU}) sigaction(sig, &dfl, nullptr);
  if (::setsid() < 0) ::_exit(120);
  const int tty = ::open(tty_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) ::_exit(121);
  const int in = stdin_on_tty ? tty : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(tty, 1) < 0 || ::dup2(err_pipe[1], 2) < 0) ::_exit(122);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// Waits for the child until the deadline, then kills it; the wait status.
int reap(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::usleep(5000);
  }
}

TEST(StatusCommand, OnATerminalCtrlCLeavesTheLastLineWholeAndTheSettingsAsFound) {
  struct Case {
    const char* name;
    bool stdin_on_tty;
    bool ctrl_c;  // typed at the terminal; otherwise SIGTERM from outside
  };
  const Case cases[] = {
      {"Ctrl-C", true, true},
      {"SIGTERM", true, false},
      {"stdin not a terminal", false, false},
  };
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  node.SetHandler([](const RecordedRequest& r) {
    return r.body.find("getpeerinfo") != std::string::npos
               ? FakeResponse::Json(R"({"result":[]})")
               : FakeResponse::Json(R"({"result":{"blocks":7}})");
  });
  const std::string line = "\r" + kRelayText + "\r";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    ASSERT_TRUE(pty.Open());
    termios before;
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
    ASSERT_NE(before.c_lflag & ECHOCTL, 0u);  // what a fresh terminal has
    int err_pipe[2];
    ASSERT_EQ(::pipe(err_pipe), 0);
    for (int fd : err_pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    const pid_t pid = spawnOnTerminal(pty, c.stdin_on_tty, {"--rpc", node.url(), "status"}, err_pipe);
    ::close(err_pipe[1]);
    ASSERT_GT(pid, 0);

    const auto deadline = Clock::now() + milliseconds(10000);
    std::string seen;
    const bool shown = pty.ReadUntil(
        &seen, [&line](const std::string& s) { return s.find(line) != std::string::npos; },
        deadline);
    EXPECT_TRUE(shown) << seen;
    termios during;
    ASSERT_EQ(::tcgetattr(pty.slave, &during), 0);
    EXPECT_EQ((during.c_lflag & ECHOCTL) == 0, c.stdin_on_tty);
    const char intr = static_cast<char>(before.c_cc[VINTR]);  // Ctrl-C, 0x03
    if (c.ctrl_c) {
      ASSERT_EQ(::write(pty.master, &intr, 1), 1);
    } else {
      ::kill(pid, SIGTERM);
    }
    const int status = reap(pid, deadline);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The echo of the interrupt character may come after the line feed.
    pty.ReadUntil(
        &seen,
        [intr](const std::string& s) {
          const std::string w = without(s, intr);
          return w.size() >= 2 && w.compare(w.size() - 2, 2, "\r\n") == 0;
        },
        deadline);

    // The screen keeps the line whole with the cursor below it; the bytes
    // are the program's lines and its line feed (as "\r\n" on a terminal),
    // with nothing but the invisible interrupt character echoed besides.
    EXPECT_EQ(screenOf(seen), (std::vector<std::string>{kRelayText, ""})) << seen;
    const std::string written = without(seen, intr);
    ASSERT_GE(written.size(), line.size() + 2);
    EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
    std::string lines = written.substr(0, written.size() - 2);
    while (lines.size() >= line.size() && lines.compare(0, line.size(), line) == 0) {
      lines.erase(0, line.size());
    }
    EXPECT_EQ(lines, "") << written;

    termios after;
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(sameSettings(before, after));

    std::string err;
    char buf[512];
    ssize_t n;
    while ((n = ::read(err_pipe[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
    ::close(err_pipe[0]);
    EXPECT_EQ(err, "");
  }
}

}  // namespace
}  // namespace tovrenna

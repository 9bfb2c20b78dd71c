// The status command on a pseudo-terminal, as an operator sees it: Ctrl-C
// typed at the terminal ends the dashboard with the last line whole, and
// the terminal's settings afterwards are those from before.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runner.h"
#include "fake_node.h"
#include "pty_terminal.h"

namespace tovrenna {
namespace {

using std::chrono::milliseconds;
using Clock = TermClock;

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
    const pid_t pid = SpawnOnTerminal(pty, {c.stdin_on_tty, -1, err_pipe[1]}, {"--rpc", node.url(), "status"});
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
    const int status = Reap(pid, deadline);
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

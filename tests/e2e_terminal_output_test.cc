// Results on an operator's terminal, run end to end on a pseudo-terminal
// that is its controlling terminal: results are coloured only where colour
// is wanted, and a slow reply shows its progress on standard error and
// leaves no trace of it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runner.h"
#include "fake_node.h"
#include "pty_terminal.h"
#include "term_screen.h"
#include "terminal_dashboard.h"

namespace tovrenna {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The longest wait for a program to end or to write what is expected. A run that goes well stops
// waiting as soon as its condition holds.
constexpr auto kDeadline = seconds(60);

// The search resumes one byte after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Drops each run from ESC "[" to the next "m", so it suits colour codes only: another kind of
// escape sequence would take the text up to the next "m" with it. An ESC without "[" after it is
// kept.
std::string StripColour(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i = s.find('m', i);
      // A code whose "m" has not come yet ends the text here. Going on would wrap i from npos to 0
      // and scan the string again without end.
      if (i == std::string::npos) break;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// A result with every kind of token.
constexpr char kResultBody[] =
    R"({"result":{"hash":"00ab","height":7,"ok":true,"no":false,"none":null,"list":[1.5,"x<y",{"k":-2}]},"error":null})";

TEST(OnATerminal, ResultsAreColouredOnlyWhereColourIsWanted) {
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  node.SetDefault(FakeResponse::Json(kResultBody));
  const std::vector<std::string> args = {"--rpc", node.url(), "getinfo"};
  // The reference for every case below. TERM allows colour here, so its absence can only be due to
  // the pipe.
  const CliResult piped = RunCli(args, {{"TERM", "xterm-256color"}});
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  ASSERT_EQ(piped.out.find('\x1b'), std::string::npos);  // never colour on a pipe

  struct Case {
    const char* name;
    CliEnv env;
    bool colour;
  } cases[] = {
      {"TERM set", {{"TERM", "xterm-256color"}}, true},
      {"NO_COLOR empty", {{"TERM", "xterm"}, {"NO_COLOR", ""}}, true},
      {"NO_COLOR set", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, false},
      {"TERM=dumb", {{"TERM", "dumb"}}, false},
      {"TERM unset", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    // Raw output keeps the terminal from turning "\n" into "\r\n", which the byte for byte
    // comparison with the piped text relies on.
    ASSERT_TRUE(pty.Open(80, /*raw_output=*/true));
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = SpawnOnTerminal(pty, {true, -1, err[1]}, args, c.env);
    ::close(err[1]);
    ASSERT_GT(pid, 0);
    // The program can be reaped before anything is read because this result is short enough for
    // the terminal to hold. The large replies further down must be read first.
    const int status = Reap(pid, TermClock::now() + kDeadline);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string seen;
    // The length is taken without the codes, so the same condition ends the wait for coloured and
    // plain output alike.
    pty.ReadUntil(
        &seen, [&](const std::string& s) { return StripColour(s).size() >= piped.out.size(); },
        TermClock::now() + seconds(5));
    EXPECT_EQ(ReadToEnd(err[0]), "");
    // Without its codes the text is the piped text, byte for byte.
    EXPECT_EQ(StripColour(seen), piped.out);
    if (!c.colour) {
      EXPECT_EQ(seen, piped.out);
      continue;
    }
    // The key and the string each carry their own code and reset, and the colon and space between
    // them stay plain.
    EXPECT_NE(seen.find("\x1b[1;34m\"hash\"\x1b[0m: \x1b[32m\"00ab\"\x1b[0m"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\x1b[36m7\x1b[0m"), std::string::npos);
    EXPECT_NE(seen.find("\x1b[36m-2\x1b[0m"), std::string::npos);
    EXPECT_NE(seen.find("\x1b[33mtrue\x1b[0m"), std::string::npos);
    EXPECT_NE(seen.find("\x1b[33mfalse\x1b[0m"), std::string::npos);
    EXPECT_NE(seen.find("\x1b[35mnull\x1b[0m"), std::string::npos);
    EXPECT_NE(seen.find("\x1b[32m\"x\\u003cy\"\x1b[0m"), std::string::npos);
  }
}

// A reply of about 300 KB that takes about three seconds to come.
std::string LargeBody() {
  std::string body = R"({"result":[)";
  // Thirty strings of 10,000 letters with their quotes, 29 commas and the 26 bytes around them
  // make 300,115 bytes.
  for (int i = 0; i < 30; ++i) body += (i ? "," : "") + ("\"" + std::string(10000, 'a' + i % 26) + "\"");
  return body + R"(],"error":null})";
}
// At 10,000 bytes every 100 ms the large body goes out in 31 pieces, at about 98 KiB/s.
FakeResponse SlowReply(const std::string& body) { return FakeResponse::Paced(body, 10000, milliseconds(100)); }

TEST(OnATerminal, ASlowReplyShowsItsProgressAndLeavesNoTrace) {
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  const std::string body = LargeBody();
  // Each run takes one queued reply: this quick one serves the piped reference, and each case
  // queues a slow one for itself.
  node.Enqueue(FakeResponse::Json(body));
  const std::vector<std::string> args = {"--rpc", node.url(), "getinfo"};
  const CliResult piped = RunCli(args);
  ASSERT_EQ(piped.exit_code, 0) << piped.err;

  struct Case {
    const char* name;
    int columns;
    bool out_on_tty;
  } cases[] = {
      {"result to a pipe", 80, false},
      {"result on the terminal too", 80, true},
      {"a narrow terminal", 40, true},
      {"width unknown", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node.Enqueue(SlowReply(body));
    Pty pty;
    ASSERT_TRUE(pty.Open(c.columns));
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // Taken before the program starts, so the elapsed time covers all its drawing and the limit on
    // drawings below cannot come out too tight.
    const auto start = TermClock::now();
    const pid_t pid = SpawnOnTerminal(pty, {true, c.out_on_tty ? -1 : out[1], -1}, args);
    ::close(out[1]);
    ASSERT_GT(pid, 0);
    std::string seen, result;
    // Both read while it runs: the result is more than a pipe or the
    // terminal holds.
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    // The condition also does work: each call empties the result pipe, so the program does not
    // block on a full one, and then says whether the program has ended.
    pty.ReadUntil(
        &seen,
        [&](const std::string&) {
          char buf[65536];
          ssize_t n;
          while ((n = ::read(out[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<size_t>(n));
          return HasEnded(pid);
        },
        TermClock::now() + kDeadline);
    // Picks up what was written between the last emptying of the pipe and the program's end.
    result += ReadToEnd(out[0]);
    const int status = Reap(pid, TermClock::now() + kDeadline);
    const double elapsed = std::chrono::duration<double>(TermClock::now() - start).count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A condition that is never true makes this read for the full 300 ms, so late bytes are caught
    // as well.
    pty.ReadUntil(
        &seen, [](const std::string&) { return false; }, TermClock::now() + milliseconds(300));

    // Every drawing shows the share of the announced total and the rate;
    // a wide line says what and of how much.
    const size_t width = c.columns > 0 ? static_cast<size_t>(c.columns) : 80;
    const size_t draws = Count(seen, "%) at ");
    EXPECT_GE(draws, 1u) << seen.substr(0, 500);
    // At most ten drawings a second, with two to spare: a run of 3.2 s may show 34.
    EXPECT_LE(static_cast<double>(draws), elapsed * 10 + 2);
    EXPECT_NE(seen.find("KiB/s"), std::string::npos);
    if (width >= 80) {
      EXPECT_NE(seen.find("\rreceiving reply: "), std::string::npos);
      // 300,115 bytes divided by 1024 is 293.08, shown as 293.1.
      EXPECT_NE(seen.find(" of 293.1 KiB ("), std::string::npos) << seen.substr(0, 500);
    }
    for (const std::string& line : StatusLines(seen)) {
      if (line.find("%) at ") != std::string::npos) {
        // The last column stays free so that the cursor does not wrap to a new row: at 40 columns
        // a drawing has at most 39 characters.
        EXPECT_LE(Chars(line).size(), width - 1) << line;
      }
    }
    // What stays on the screen is the result alone, where it went there.
    TermScreen screen(width), want(width);
    screen.Feed(seen);
    std::string shown = piped.out;
    // This terminal does translate line feeds, so the expected text needs "\r\n" too. Resuming two
    // bytes on steps over the pair just written; one byte on would find the same "\n" forever.
    for (size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 2)) {
      shown.replace(at, 1, "\r\n");
    }
    want.Feed(c.out_on_tty ? shown : "");
    // Comparing screens rather than bytes lets progress be drawn and wiped, as long as nothing of
    // it remains.
    EXPECT_EQ(screen.Text(), want.Text());
    EXPECT_EQ(c.out_on_tty ? "" : result, c.out_on_tty ? "" : piped.out);
  }
}

// The ways a reply can end besides arriving whole after a while.
TEST(OnATerminal, AQuickReplyOrADashboardShowsNoProgressAndACutReplyOnlyItsError) {
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  const std::string body = LargeBody();

  {
    SCOPED_TRACE("quick reply");
    node.Enqueue(FakeResponse::Json(body));
    const CliResult piped = RunCli({"--rpc", node.url(), "getinfo"});
    node.Enqueue(FakeResponse::Json(body));
    Pty pty;
    ASSERT_TRUE(pty.Open(80, /*raw_output=*/true));
    const pid_t pid = SpawnOnTerminal(pty, {}, {"--rpc", node.url(), "getinfo"});
    std::string seen;
    // Read before reaping: the result is more than the terminal holds, and the program could not
    // finish writing it otherwise.
    pty.ReadUntil(
        &seen, [&](const std::string& s) { return s.size() >= piped.out.size(); }, TermClock::now() + kDeadline);
    const int status = Reap(pid, TermClock::now() + kDeadline);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    pty.ReadUntil(
        &seen, [](const std::string&) { return false; }, TermClock::now() + milliseconds(200));
    EXPECT_EQ(seen, piped.out);  // not a byte more
  }
  {
    SCOPED_TRACE("cut off halfway");
    FakeResponse cut = SlowReply(body);
    // Half the body, 150,057 bytes, takes about 1.5 s to come, which leaves time for progress to
    // appear before the cut.
    cut.cut_after = body.size() / 2;
    node.Enqueue(cut);
    Pty pty;
    ASSERT_TRUE(pty.Open(120));  // the error fits one row
    const pid_t pid = SpawnOnTerminal(pty, {}, {"--rpc", node.url(), "getinfo"});
    std::string seen;
    pty.ReadUntil(
        &seen, [](const std::string& s) { return s.find("error: ") != std::string::npos && s.ends_with("\n"); },
        TermClock::now() + kDeadline);
    const int status = Reap(pid, TermClock::now() + kDeadline);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(seen.find("\rreceiving reply: "), std::string::npos);
    TermScreen screen(120);
    screen.Feed(seen);
    const std::vector<std::string> text = screen.Text();
    // A single row means that the error took the place of the progress line instead of following
    // it.
    ASSERT_EQ(text.size(), 1u) << seen;
    EXPECT_TRUE(text[0].starts_with("error: decode response (status 200): ")) << text[0];
  }
  {
    SCOPED_TRACE("dashboard");
    // Only the mining reply is slow; its padding spreads it over four pieces. The peers reply
    // comes at once.
    node.SetHandler([](const RecordedRequest& r) {
      FakeResponse slow = SlowReply(R"({"result":{"blocks":7},"pad":")" + std::string(30000, ' ') + "\"}");
      return r.body.find("getpeerinfo") != std::string::npos ? FakeResponse::Json(R"({"result":[]})") : slow;
    });
    Dashboard d;
    ASSERT_TRUE(d.Start(80, node.url()));
    EXPECT_TRUE(d.WaitForLines(1)) << d.seen;
    d.Stop();
    EXPECT_EQ(d.seen.find("receiving"), std::string::npos) << d.seen;
  }
}

TEST(OnATerminal, CtrlCDuringASlowReplyLeavesACleanLine) {
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  node.Enqueue(SlowReply(LargeBody()));
  Pty pty;
  ASSERT_TRUE(pty.Open(80));
  termios before;
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  const pid_t pid = SpawnOnTerminal(pty, {}, {"--rpc", node.url(), "getinfo"});
  ASSERT_GT(pid, 0);
  std::string seen;
  // The interrupt must wait until progress is on the screen, or there would be nothing to wipe.
  ASSERT_TRUE(pty.ReadUntil(
      &seen, [](const std::string& s) { return s.find("\rreceiving reply: ") != std::string::npos; },
      TermClock::now() + kDeadline))
      << seen;
  const char intr = static_cast<char>(before.c_cc[VINTR]);
  // The terminal turns this byte into SIGINT for its foreground process group, as it does for a
  // typed Ctrl-C.
  ASSERT_EQ(::write(pty.master, &intr, 1), 1);
  const int status = Reap(pid, TermClock::now() + kDeadline);
  // Unlike the dashboard, which exits with 0, this command dies of the signal itself, so its
  // parent can tell that it was interrupted.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  pty.ReadUntil(
      &seen, [](const std::string&) { return false; }, TermClock::now() + milliseconds(300));
  TermScreen screen(80);
  screen.Feed(seen);
  EXPECT_EQ(screen.Text(), std::vector<std::string>{}) << seen;
  // A terminal with ECHOCTL set echoes the interrupt character as "^C", which would spoil the
  // progress line.
  EXPECT_EQ(seen.find("^C"), std::string::npos);
  termios after;
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  // The local flags, ECHOCTL among them, must be back as they were even though a signal ended the
  // program.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}


}  // namespace
}  // namespace tovrenna

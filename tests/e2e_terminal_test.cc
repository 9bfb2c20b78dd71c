// The program on an operator's terminal, run end to end on a
// pseudo-terminal that is its controlling terminal: the status line fits
// any width, results are coloured only where colour is wanted, and a slow
// reply shows its progress on standard error and leaves no trace of it.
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

namespace tovrenna {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// An upper bound for one wait, not an expected time: each ReadUntil() or Reap() that uses it
// counts from its own start.
constexpr auto kDeadline = seconds(60);

// The code points of `s`, each one cell here.
std::vector<std::string> Chars(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte of a UTF-8 sequence tells its length, so `s` must start on a character
    // boundary. The ellipsis, three bytes from 0xE2, becomes one element and so one cell.
    const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// `text` cut to `cells` cells with "…" in the last, as the program cuts it.
std::string Cut(const std::string& text, size_t cells) {
  const std::vector<std::string> chars = Chars(text);
  // Text that just fits is kept whole. The 53 cells of kMiningText cut to 39 give its first 38
  // characters and the ellipsis.
  if (chars.size() <= cells) return text;
  std::string out;
  for (size_t i = 0; i + 1 < cells; ++i) out += chars[i];
  return out + "\u2026";
}

// The texts between pairs of carriage returns: the status lines written.
std::vector<std::string> StatusLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (;;) {
    // Returns are used up in pairs, so "\rA\r\rB\r" gives A and B, and nothing between one line's
    // end and the next one's start. A line whose closing return has not arrived is left out, which
    // keeps a waiting reader from stopping at half a line.
    const size_t open = bytes.find('\r', at);
    if (open == std::string::npos) break;
    const size_t close = bytes.find('\r', open + 1);
    if (close == std::string::npos) break;
    lines.push_back(bytes.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return lines;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Drops everything from ESC [ to the next 'm', so it suits output whose only escapes are colour
// codes. A code that has only partly arrived takes the rest with it, and its bytes are not counted
// as text.
std::string StripColour(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i = s.find('m', i);
      if (i == std::string::npos) break;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// Tells the two calls apart by the method name in the request body. The peer list has two
// elements, one of them empty, which is where "peers=2" in kMiningText comes from.
FakeResponse MiningReply(const RecordedRequest& r) {
  return r.body.find("getpeerinfo") != std::string::npos
             ? FakeResponse::Json(R"({"result":[{"startheight":250000},{}]})")
             : FakeResponse::Json(R"({"result":{"blocks":250000,"generate":true,"hashespersec":1234567}})");
}

// What MiningReply() must come out as: 250000 with a thousands separator, and 1234567 hashes a
// second as 1.23 MH/s.
const std::string kMiningText = "[mining]  height=250,000  hashrate=1.23 MH/s  peers=2";  // 53 cells

// A dashboard on a terminal, until it has written `lines` status lines.
struct Dashboard {
  Pty pty;
  pid_t pid = -1;
  // Everything read since the start, shared by both waits, so the count given to WaitForLines() is
  // a total and not a number of further lines.
  std::string seen;

  bool Start(int columns, const std::string& url) {
    if (!pty.Open(columns)) return false;
    pid = SpawnOnTerminal(pty, {}, {"--rpc", url, "status"});
    return pid > 0;
  }
  bool WaitForLines(size_t lines) {
    return pty.ReadUntil(
        &seen, [lines](const std::string& s) { return StatusLines(s).size() >= lines; },
        TermClock::now() + kDeadline);
  }
  // Call only after Start() returned true: until then pid is -1, and kill() with -1 signals every
  // process the caller may signal. Returns the raw wait status, for WIFEXITED and its like.
  int Stop() {
    ::kill(pid, SIGTERM);
    const int status = Reap(pid, TermClock::now() + kDeadline);
    // The newline written on the way out reaches the reader as "\r\n". If it does not come, the
    // wait just runs out and the caller's look at the screen tells.
    pty.ReadUntil(
        &seen, [](const std::string& s) { return s.ends_with("\r\n"); }, TermClock::now() + seconds(5));
    return status;
  }
};

TEST(OnATerminal, TheStatusLineStaysOnOneRowAtEveryWidth) {
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  node.SetHandler(MiningReply);
  const std::string offlineURL = "http://127.0.0.1:1/some/path";
  // 87 cells, so this text is cut even at 80 columns. Its dash is three bytes but one cell, which
  // would show up a program that counted bytes.
  const std::string offlineText =
      "[offline] node not responding at " + offlineURL + " \u2014 is the service running?";
  struct Case {
    int columns;
    bool offline;
  };
  std::vector<Case> cases;
  // Four widths in two states make eight dashboards. The mining text, 53 cells, fits at 80 and 60
  // and is cut at 40 and 24.
  for (int columns : {80, 60, 40, 24}) {
    for (bool offline : {false, true}) cases.push_back({columns, offline});
  }
  // All at once: each needs two refreshes, two seconds apart.
  std::vector<std::unique_ptr<Dashboard>> runs;
  for (const Case& c : cases) {
    runs.push_back(std::make_unique<Dashboard>());
    ASSERT_TRUE(runs.back()->Start(c.columns, c.offline ? offlineURL : node.url()));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Dashboard& d = *runs[i];
    SCOPED_TRACE(std::to_string(c.columns) + (c.offline ? " offline" : " mining"));
    // Not an ASSERT: a dashboard that failed must still be stopped, and the others after it
    // checked.
    EXPECT_TRUE(d.WaitForLines(2)) << d.seen;
    const int status = d.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string& text = c.offline ? offlineText : kMiningText;
    // One cell short of the row, so 79 at 80 columns: filling the last column could make a
    // terminal wrap to the next row.
    const size_t limit = static_cast<size_t>(c.columns - 1);
    for (const std::string& line : StatusLines(d.seen)) {
      EXPECT_LE(Chars(line).size(), limit) << line;
      // Trailing spaces are padding and are left out of the comparison. For a line of nothing but
      // spaces, npos + 1 is 0 and an empty string is compared.
      EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1), Cut(text, limit));
    }
    // Rewritten in place: one row, and the cursor below it at the end.
    TermScreen screen(static_cast<size_t>(c.columns));
    screen.Feed(d.seen);
    EXPECT_EQ(screen.Rows(), (std::vector<std::string>{Cut(text, limit), ""})) << d.seen;
  }
}

TEST(OnATerminal, AResizeTakesEffectFromTheNextStatusLine) {
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  node.SetHandler(MiningReply);
  Dashboard d;
  ASSERT_TRUE(d.Start(80, node.url()));
  // Waiting for a line before each resize pins down which width it was drawn at; the refresh that
  // follows is the first that can see the new one.
  ASSERT_TRUE(d.WaitForLines(1)) << d.seen;
  ASSERT_TRUE(d.pty.SetColumns(40));
  ASSERT_TRUE(d.WaitForLines(2)) << d.seen;
  ASSERT_TRUE(d.pty.SetColumns(100));
  ASSERT_TRUE(d.WaitForLines(3)) << d.seen;
  d.Stop();
  const std::vector<std::string> lines = StatusLines(d.seen);
  // More than three are possible, as another refresh may come before the signal does. Only the
  // first three have a known width.
  ASSERT_GE(lines.size(), 3u);
  // As wide as ever at 80 and at 100 (text and its 25 spaces fit); at 40
  // cut, and its spaces do not reach past the new limit.
  EXPECT_EQ(lines[0], kMiningText + std::string(25, ' '));
  EXPECT_EQ(lines[1], Cut(kMiningText, 39));
  EXPECT_EQ(lines[2], kMiningText + std::string(25, ' '));
}

// A result with every kind of token.
constexpr char kResultBody[] =
    R"({"result":{"hash":"00ab","height":7,"ok":true,"no":false,"none":null,"list":[1.5,"x<y",{"k":-2}]},"error":null})";

TEST(OnATerminal, ResultsAreColouredOnlyWhereColourIsWanted) {
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  node.SetDefault(FakeResponse::Json(kResultBody));
  const std::vector<std::string> args = {"--rpc", node.url(), "getinfo"};
  // Run with the same TERM as the first coloured case, so that only the pipe can account for the
  // missing colour. Its output is then the reference for each terminal run.
  const CliResult piped = RunCli(args, {{"TERM", "xterm-256color"}});
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  ASSERT_EQ(piped.out.find('\x1b'), std::string::npos);  // never colour on a pipe

  // An empty NO_COLOR counts as not set; it takes a value to turn colour off. Without a TERM, or
  // with a dumb one, there is no colour either.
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
    // Raw output keeps the terminal from turning "\n" into "\r\n", which would spoil the byte
    // comparison with the piped text.
    ASSERT_TRUE(pty.Open(80, /*raw_output=*/true));
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    // Standard output stays on the terminal, while standard error goes to a pipe of its own so
    // that a stray message cannot mix with the result.
    const pid_t pid = SpawnOnTerminal(pty, {true, -1, err[1]}, args, c.env);
    ::close(err[1]);
    ASSERT_GT(pid, 0);
    // Reaping before reading works because this result is small enough for the terminal to hold;
    // the large replies below are read while the program runs.
    const int status = Reap(pid, TermClock::now() + kDeadline);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string seen;
    // Lengths are compared without the codes: counting them would end the wait before all of a
    // coloured result had come.
    pty.ReadUntil(
        &seen, [&](const std::string& s) { return StripColour(s).size() >= piped.out.size(); },
        TermClock::now() + seconds(5));
    // Reaches the end because the parent closed its copy of err[1] and the child, the other
    // holder, has exited.
    EXPECT_EQ(ReadToEnd(err[0]), "");
    // Without its codes the text is the piped text, byte for byte.
    EXPECT_EQ(StripColour(seen), piped.out);
    if (!c.colour) {
      EXPECT_EQ(seen, piped.out);
      continue;
    }
    // Keys are bold blue, strings green, numbers cyan, booleans yellow and null magenta. The reset
    // comes before the colon, so punctuation stays plain.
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
  // Thirty strings of 10,000 letters with their quotes, commas and frame come to 300,115 bytes,
  // which is the 293.1 KiB looked for in the progress line.
  for (int i = 0; i < 30; ++i) body += (i ? "," : "") + ("\"" + std::string(10000, 'a' + i % 26) + "\"");
  return body + R"(],"error":null})";
}
// 300,115 bytes at 10,000 a piece are 31 pieces, each followed by 0.1 s of waiting.
FakeResponse SlowReply(const std::string& body) { return FakeResponse::Paced(body, 10000, milliseconds(100)); }

TEST(OnATerminal, ASlowReplyShowsItsProgressAndLeavesNoTrace) {
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  const std::string body = LargeBody();
  // The same body sent at once gives the reference text. A queued reply serves one request, so
  // every case below queues its own.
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
    // Made in each case. When the result goes to the terminal, O_CLOEXEC drops the child's copies
    // at exec and `result` stays empty.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const auto start = TermClock::now();
    const pid_t pid = SpawnOnTerminal(pty, {true, c.out_on_tty ? -1 : out[1], -1}, args);
    ::close(out[1]);
    ASSERT_GT(pid, 0);
    std::string seen, result;
    // Both read while it runs: the result is more than a pipe or the
    // terminal holds.
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    // The condition does work of its own: it empties the pipe each time it is asked. Otherwise the
    // program would block on a full pipe and never end. The read does not block, so an empty pipe
    // just ends the inner loop.
    pty.ReadUntil(
        &seen,
        [&](const std::string&) {
          char buf[65536];
          ssize_t n;
          while ((n = ::read(out[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<size_t>(n));
          return HasEnded(pid);
        },
        TermClock::now() + kDeadline);
    // Takes what was written between the last emptying of the pipe and the program's end.
    result += ReadToEnd(out[0]);
    const int status = Reap(pid, TermClock::now() + kDeadline);
    const double elapsed = std::chrono::duration<double>(TermClock::now() - start).count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A condition that is never true reads for the full 300 ms, to collect what the terminal still
    // holds after the exit.
    pty.ReadUntil(
        &seen, [](const std::string&) { return false; }, TermClock::now() + milliseconds(300));

    // Every drawing shows the share of the announced total and the rate;
    // a wide line says what and of how much.
    const size_t width = c.columns > 0 ? static_cast<size_t>(c.columns) : 80;
    const size_t draws = Count(seen, "%) at ");
    EXPECT_GE(draws, 1u) << seen.substr(0, 500);
    // At most ten drawings a second, with two to spare: a run of 3.1 s may show up to 33.
    EXPECT_LE(static_cast<double>(draws), elapsed * 10 + 2);
    EXPECT_NE(seen.find("KiB/s"), std::string::npos);
    if (width >= 80) {
      EXPECT_NE(seen.find("\rreceiving reply: "), std::string::npos);
      EXPECT_NE(seen.find(" of 293.1 KiB ("), std::string::npos) << seen.substr(0, 500);
    }
    // A result on the terminal brings carriage returns of its own, so only pieces that hold a
    // progress text are measured.
    for (const std::string& line : StatusLines(seen)) {
      if (line.find("%) at ") != std::string::npos) {
        EXPECT_LE(Chars(line).size(), width - 1) << line;
      }
    }
    // What stays on the screen is the result alone, where it went there.
    TermScreen screen(width), want(width);
    screen.Feed(seen);
    std::string shown = piped.out;
    // Does to the piped text what the terminal does to newlines. Going on at `at + 2` steps over
    // the pair just written, whose "\n" would otherwise be found again.
    for (size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 2)) {
      shown.replace(at, 1, "\r\n");
    }
    want.Feed(c.out_on_tty ? shown : "");
    // Screens are compared and not bytes, since `seen` also holds the drawings and whatever wiped
    // them out.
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
    pty.ReadUntil(
        &seen, [&](const std::string& s) { return s.size() >= piped.out.size(); }, TermClock::now() + kDeadline);
    const int status = Reap(pid, TermClock::now() + kDeadline);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Reads on after the expected length was reached, or a late extra byte would go unnoticed.
    pty.ReadUntil(
        &seen, [](const std::string&) { return false; }, TermClock::now() + milliseconds(200));
    EXPECT_EQ(seen, piped.out);  // not a byte more
  }
  {
    SCOPED_TRACE("cut off halfway");
    FakeResponse cut = SlowReply(body);
    // The headers still announce the full length, so the client sees the connection close with
    // half the body missing, after about 1.5 s of progress.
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
    // A single row of text means the progress line was gone before the error was written.
    ASSERT_EQ(text.size(), 1u) << seen;
    EXPECT_TRUE(text[0].starts_with("error: decode response (status 200): ")) << text[0];
  }
  {
    SCOPED_TRACE("dashboard");
    node.SetHandler([](const RecordedRequest& r) {
      // The padding makes four paced pieces, so each such reply takes about 0.4 s, while the peer
      // list comes at once.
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
  // The key must be pressed in the middle of the reply, with a progress line on the screen to
  // clean up.
  ASSERT_TRUE(pty.ReadUntil(
      &seen, [](const std::string& s) { return s.find("\rreceiving reply: ") != std::string::npos; },
      TermClock::now() + kDeadline))
      << seen;
  // Written to the master side, the character counts as typed, and the terminal driver turns it
  // into SIGINT. It is read from the settings, so no particular key is assumed.
  const char intr = static_cast<char>(before.c_cc[VINTR]);
  ASSERT_EQ(::write(pty.master, &intr, 1), 1);
  const int status = Reap(pid, TermClock::now() + kDeadline);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  pty.ReadUntil(
      &seen, [](const std::string&) { return false; }, TermClock::now() + milliseconds(300));
  TermScreen screen(80);
  screen.Feed(seen);
  EXPECT_EQ(screen.Text(), std::vector<std::string>{}) << seen;
  // With echo on, the driver would print the interrupt character as ^C into the progress line.
  EXPECT_EQ(seen.find("^C"), std::string::npos);
  termios after;
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  // The echo flags are in c_lflag, so equality shows that the terminal got them back even though a
  // signal ended the program.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

}  // namespace
}  // namespace tovrenna

// The dashboard on an operator's terminal, run end to end on a
// pseudo-terminal that is its controlling terminal: the status line fits
// any width, and a resize takes effect from the next line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_node.h"
#include "pty_terminal.h"
#include "term_screen.h"
#include "terminal_dashboard.h"

namespace tovrenna {
namespace {

// `text` cut to `cells` cells with "…" in the last, as the program cuts it.
std::string Cut(const std::string& text, size_t cells) {
  const std::vector<std::string> chars = Chars(text);
  if (chars.size() <= cells) return text;
  std::string out;
  for (size_t i = 0; i + 1 < cells; ++i) out += chars[i];
  return out + "\u2026";
}

FakeResponse MiningReply(const RecordedRequest& r) {
  return r.body.find("getpeerinfo") != std::string::npos
             ? FakeResponse::Json(R"({"result":[{"startheight":250000},{}]})")
             : FakeResponse::Json(R"({"result":{"blocks":250000,"generate":true,"hashespersec":1234567}})");
}

const std::string kMiningText = "[mining]  height=250,000  hashrate=1.23 MH/s  peers=2";  // 53 cells

TEST(OnATerminal, TheStatusLineStaysOnOneRowAtEveryWidth) {
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  node.SetHandler(MiningReply);
  const std::string offlineURL = "http://127.0.0.1:1/some/path";
  const std::string offlineText =
      "[offline] node not responding at " + offlineURL + " \u2014 is the service running?";
  struct Case {
    int columns;
    bool offline;
  };
  std::vector<Case> cases;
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
    EXPECT_TRUE(d.WaitForLines(2)) << d.seen;
    const int status = d.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string& text = c.offline ? offlineText : kMiningText;
    const size_t limit = static_cast<size_t>(c.columns - 1);
    for (const std::string& line : StatusLines(d.seen)) {
      EXPECT_LE(Chars(line).size(), limit) << line;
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
  ASSERT_TRUE(d.WaitForLines(1)) << d.seen;
  ASSERT_TRUE(d.pty.SetColumns(40));
  ASSERT_TRUE(d.WaitForLines(2)) << d.seen;
  ASSERT_TRUE(d.pty.SetColumns(100));
  ASSERT_TRUE(d.WaitForLines(3)) << d.seen;
  d.Stop();
  const std::vector<std::string> lines = StatusLines(d.seen);
  ASSERT_GE(lines.size(), 3u);
  // As wide as ever at 80 and at 100 (text and its 25 spaces fit); at 40
  // cut, and its spaces do not reach past the new limit.
  EXPECT_EQ(lines[0], kMiningText + std::string(25, ' '));
  EXPECT_EQ(lines[1], Cut(kMiningText, 39));
  EXPECT_EQ(lines[2], kMiningText + std::string(25, ' '));
}

}  // namespace
}  // namespace tovrenna

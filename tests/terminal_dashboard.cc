#include "terminal_dashboard.h"

#include <signal.h>

#include <chrono>

namespace tovrenna {
namespace {

constexpr auto kDeadline = std::chrono::seconds(60);

}  // namespace

std::vector<std::string> Chars(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

std::vector<std::string> StatusLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (;;) {
    const size_t open = bytes.find('\r', at);
    if (open == std::string::npos) break;
    const size_t close = bytes.find('\r', open + 1);
    if (close == std::string::npos) break;
    lines.push_back(bytes.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return lines;
}

bool Dashboard::Start(int columns, const std::string& url) {
  if (!pty.Open(columns)) return false;
  pid = SpawnOnTerminal(pty, {}, {"--rpc", url, "status"});
  return pid > 0;
}

bool Dashboard::WaitForLines(size_t lines) {
  return pty.ReadUntil(
      &seen, [lines](const std::string& s) { return StatusLines(s).size() >= lines; },
      TermClock::now() + kDeadline);
}

int Dashboard::Stop() {
  ::kill(pid, SIGTERM);
  const int status = Reap(pid, TermClock::now() + kDeadline);
  pty.ReadUntil(
      &seen, [](const std::string& s) { return s.ends_with("\r\n"); },
      TermClock::now() + std::chrono::seconds(5));
  return status;
}

}  // namespace tovrenna

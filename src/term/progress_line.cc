#include "term/progress_line.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/output.h"
#include "term/progress_text.h"
#include "term/width.h"

namespace tovrenna {
namespace {

using std::chrono::milliseconds;

constexpr int kUnknownColumns = 80;
constexpr milliseconds kRateWindow{3000};

// What the signal handler needs, set before it is installed and cleared
// after it is taken away: only plain stores of sig_atomic_t while it may run.
volatile sig_atomic_t g_fd = -1;
volatile sig_atomic_t g_cells = 0;
volatile sig_atomic_t g_echo_fd = -1;
termios g_echo_saved;

// "\r", `cells` spaces, "\r": what erases a line drawn from the first
// column. Only write(): it runs in the signal handler too.
void WriteErase(int fd, size_t cells) {
  static const char kSpaces[] = "\r                                                                "
                                "                                                                ";
  constexpr size_t kRun = sizeof kSpaces - 2;  // without "\r" and the NUL
  ssize_t ignored = ::write(fd, kSpaces, 1);
  while (cells > 0) {
    const size_t n = std::min(cells, kRun);
    ignored = ::write(fd, kSpaces + 1, n);
    cells -= n;
  }
  ignored = ::write(fd, "\r", 1);
  (void)ignored;
}

void OnInterrupt(int sig) {
  const int saved_errno = errno;
  if (g_fd >= 0) WriteErase(g_fd, static_cast<size_t>(g_cells));
  if (g_echo_fd >= 0) ::tcsetattr(g_echo_fd, TCSANOW, &g_echo_saved);
  // End the way the signal would have: with its default action, once this
  // handler returns and the signal is unblocked.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

// Installs the handler for `sig` where the signal would end the process;
// one that is ignored or caught by someone else is left alone.
bool Install(int sig, struct sigaction* old) {
  if (::sigaction(sig, nullptr, old) != 0 || old->sa_handler != SIG_DFL ||
      (old->sa_flags & SA_SIGINFO) != 0) {
    return false;
  }
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return ::sigaction(sig, &sa, nullptr) == 0;
}

}  // namespace

std::unique_ptr<ProgressLine> ProgressLine::OnStandardError() {
  if (::isatty(STDERR_FILENO) != 1 || ::tcgetpgrp(STDERR_FILENO) != ::getpgrp()) return nullptr;
  return std::make_unique<ProgressLine>(STDERR_FILENO);
}

void ProgressLine::Begin(Clock::time_point now) {
  End();
  active_ = true;
  start_ = now;
  samples_[0] = Sample{now, 0};
  samples_used_ = 1;
  next_sample_ = 1;
}

long ProgressLine::Update(uint64_t received, uint64_t total, Clock::time_point now) {
  if (!active_) return kShowAfter.count();
  const auto since = [now](Clock::time_point t) { return std::chrono::duration_cast<milliseconds>(now - t); };
  if (since(start_) < kShowAfter) return std::max<long>(1, (kShowAfter - since(start_)).count());
  if (shown_ && since(last_draw_) < kRedrawEvery) {
    return std::max<long>(1, (kRedrawEvery - since(last_draw_)).count());
  }
  Draw(received, total, now);
  return kRedrawEvery.count();
}

void ProgressLine::End() {
  if (shown_) {
    WriteErase(fd_, line_.drawn_cells());
    Release();
  }
  shown_ = false;
  active_ = false;
  line_ = InPlaceLine();
}

uint64_t ProgressLine::Rate(uint64_t received, Clock::time_point now) const {
  // The oldest sample of the window; the one from Begin when that is all.
  const Sample* from = nullptr;
  for (size_t i = 0; i < samples_used_; ++i) {
    const Sample& s = samples_[i];
    if (now - s.at <= kRateWindow && (from == nullptr || s.at < from->at)) from = &s;
  }
  if (from == nullptr) from = &samples_[(next_sample_ + samples_.size() - 1) % samples_.size()];
  const auto ms = std::chrono::duration_cast<milliseconds>(now - from->at).count();
  if (ms <= 0 || received < from->bytes) return 0;
  return (received - from->bytes) * 1000 / static_cast<uint64_t>(ms);
}

void ProgressLine::Draw(uint64_t received, uint64_t total, Clock::time_point now) {
  if (!shown_) Hold();
  int columns = TerminalColumns(fd_);
  if (columns <= 0) columns = kUnknownColumns;
  const size_t room = static_cast<size_t>(columns - 1);
  const std::string text = "\r" + ProgressText(received, total, Rate(received, now), room) + "\r";
  const std::string fitted = line_.Fit(text, columns);
  // Known to the handler before a byte is on screen: a signal that comes
  // the moment after the write must erase all of it. Erasing more than was
  // drawn (the longer line before) costs nothing.
  g_cells = static_cast<sig_atomic_t>(std::max<size_t>(line_.drawn_cells(), static_cast<size_t>(g_cells)));
  (void)WriteAll(fd_, fitted);
  shown_ = true;
  last_draw_ = now;
  samples_[next_sample_] = Sample{now, received};
  next_sample_ = (next_sample_ + 1) % samples_.size();
  samples_used_ = std::min(samples_used_ + 1, samples_.size());
}

void ProgressLine::Hold() {
  quiet_ = std::make_unique<ControlEchoOff>(fd_);
  if (quiet_->changed()) {
    g_echo_saved = quiet_->saved();
    g_echo_fd = quiet_->fd();
  }
  g_cells = 0;
  g_fd = fd_;
  caught_int_ = Install(SIGINT, &old_int_);
  caught_term_ = Install(SIGTERM, &old_term_);
}

void ProgressLine::Release() {
  g_cells = 0;
  // The terminal first: a signal from here on finds the echo as it was.
  quiet_.reset();
  if (caught_int_) ::sigaction(SIGINT, &old_int_, nullptr);
  if (caught_term_) ::sigaction(SIGTERM, &old_term_, nullptr);
  caught_int_ = caught_term_ = false;
  g_echo_fd = -1;
  g_fd = -1;
}

}  // namespace tovrenna

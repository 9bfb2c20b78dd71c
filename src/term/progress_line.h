// The progress of a slow reply, as one line on a terminal: shown once a
// transfer has run for a second, rewritten at most ten times a second, and
// erased when the transfer ends, so that the result or the error that
// follows is all the screen keeps.
#ifndef TOVRENNA_TERM_PROGRESS_LINE_H_
#define TOVRENNA_TERM_PROGRESS_LINE_H_

#include <signal.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/progress.h"
#include "term/control_echo.h"
#include "term/in_place_line.h"

namespace tovrenna {

class ProgressLine final : public TransferProgress {
 public:
  static constexpr std::chrono::milliseconds kShowAfter{1000};
  static constexpr std::chrono::milliseconds kRedrawEvery{100};

  /// A progress line on standard error when it is a terminal whose
  /// foreground this process is in; nullptr otherwise (a pipe, a file, a
  /// background job), and then nothing is ever shown.
  static std::unique_ptr<ProgressLine> OnStandardError();

  /// A progress line on `fd`, whatever it is. Its width is read from `fd`
  /// at every drawing; 80 columns where it says none.
  explicit ProgressLine(int fd) : fd_(fd) {}
  ~ProgressLine() override { End(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Begin(Clock::time_point now) override;
  /// Draws ProgressText (term/progress_text.h) once kShowAfter has passed
  /// since Begin, and again when kRedrawEvery has passed since the last
  /// drawing; the rate is that of the last three seconds or so.
  long Update(uint64_t received, uint64_t total, Clock::time_point now) override;
  /// Erases the line if it is shown.
  void End() override;

  /// While the line is shown, SIGINT and SIGTERM (where they would end the
  /// process anyway) first erase it and put the terminal's settings back,
  /// and a terminal does not echo control characters, so that Ctrl-C
  /// leaves a clean line. Only one ProgressLine may be shown at a time.
  bool shown() const { return shown_; }

 private:
  struct Sample {
    Clock::time_point at;
    uint64_t bytes = 0;
  };
  void Draw(uint64_t received, uint64_t total, Clock::time_point now);
  void Hold();
  void Release();
  uint64_t Rate(uint64_t received, Clock::time_point now) const;

  int fd_;
  bool active_ = false;  // between Begin and End
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_draw_;
  InPlaceLine line_;
  std::array<Sample, 32> samples_{};  // a ring, one sample per drawing
  size_t samples_used_ = 0;
  size_t next_sample_ = 0;
  std::unique_ptr<ControlEchoOff> quiet_;
  bool caught_int_ = false;  // our handler is in place of old_int_
  bool caught_term_ = false;
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace tovrenna

#endif  // TOVRENNA_TERM_PROGRESS_LINE_H_

// A hold on the terminal while a line is rewritten in place on it (the
// dashboard, the progress line of a slow reply).
#ifndef TOVRENNA_TERM_CONTROL_ECHO_H_
#define TOVRENNA_TERM_CONTROL_ECHO_H_

#include <termios.h>

namespace tovrenna {

/// While it lives, the terminal on `fd` does not echo control characters
/// (ECHOCTL off): the status line ends with its cursor at the start of the
/// line, where a Ctrl-C echoed as "^C" would overwrite it. The destructor
/// puts back the settings found. Nothing is changed when `fd` is no
/// terminal, when this process is not in the terminal's foreground process
/// group (a background job leaves the terminal to the foreground one), when
/// the echo is already off, or where the system has no such setting. Never
/// fails: the setting is cosmetic.
class ControlEchoOff {
 public:
  explicit ControlEchoOff(int fd);
  ~ControlEchoOff();
  ControlEchoOff(const ControlEchoOff&) = delete;
  ControlEchoOff& operator=(const ControlEchoOff&) = delete;

  /// Whether the settings were changed (and will be put back).
  bool changed() const { return fd_ >= 0; }
  /// The terminal changed (-1 when none) and the settings found on it, for
  /// a signal handler that must put them back before the process ends.
  int fd() const { return fd_; }
  const termios& saved() const { return saved_; }

 private:
  int fd_ = -1;  // the terminal changed, or -1
  termios saved_{};
};

}  // namespace tovrenna

#endif  // TOVRENNA_TERM_CONTROL_ECHO_H_

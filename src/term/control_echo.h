// The dashboard's hold on the terminal it was started from.
#ifndef TOVRENNA_CLI_STATUS_TERMINAL_H_
#define TOVRENNA_CLI_STATUS_TERMINAL_H_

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

 private:
  int fd_ = -1;  // the terminal changed, or -1
  termios saved_{};
};

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_STATUS_TERMINAL_H_

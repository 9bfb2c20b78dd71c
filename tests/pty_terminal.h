// The built binary on a pseudo-terminal that is its controlling terminal,
// as an operator runs it: the terminal's interrupt character reaches it,
// its width is what the test sets, and what it writes there is read back
// from the master side.
//
//   Pty pty;
//   ASSERT_TRUE(pty.Open(80));
//   pid_t pid = SpawnOnTerminal(pty, {}, {"--rpc", url, "status"});
//   pty.ReadUntil(&seen, [](const std::string& s) { ... }, deadline);
//   int status = Reap(pid, deadline);
#ifndef TOVRENNA_TESTS_PTY_TERMINAL_H_
#define TOVRENNA_TESTS_PTY_TERMINAL_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace tovrenna {

using TermClock = std::chrono::steady_clock;

/// A pseudo-terminal whose slave stays open here too, so its settings can
/// be read and changed while the child runs and after it ended.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string name;

  /// Opens a fresh terminal; `columns` 0 leaves its size unset (0 x 0, as
  /// a fresh pseudo-terminal comes), otherwise 24 rows of that width.
  /// `raw_output` turns the output processing off, so the bytes read are
  /// the bytes written (no "\r" added before "\n").
  bool Open(int columns = 0, bool raw_output = false);
  ~Pty();
  /// A resize: the terminal's foreground group gets SIGWINCH.
  bool SetColumns(int columns);

  /// Reads what the terminal received until `done(all so far)` holds or the
  /// deadline passes (or the terminal has no writer left). `done` is asked
  /// at least every 50 ms.
  bool ReadUntil(std::string* seen, const std::function<bool(const std::string&)>& done,
                 TermClock::time_point deadline);
};

/// Which of the child's standard streams are the terminal: -1 for the
/// terminal, otherwise a descriptor of the test (the write end of a pipe).
/// Standard input is the terminal or /dev/null.
struct TerminalStreams {
  bool in_on_tty = true;
  int out = -1;
  int err = -1;
};

/// Starts the binary as the leader of a new session whose controlling
/// terminal is `pty`, with the sanitizer variables of the test process and
/// `env`, nothing else. -1 when it cannot be started.
pid_t SpawnOnTerminal(const Pty& pty, const TerminalStreams& streams, const std::vector<std::string>& args,
                      const CliEnv& env = {});

/// Waits for the child until the deadline, then kills it; the wait status,
/// or -1 when it had to be killed.
int Reap(pid_t pid, TermClock::time_point deadline);

/// Whether the child has ended (it stays to be reaped).
bool HasEnded(pid_t pid);

/// Everything left to read on `fd` until its writers are gone; closes it.
std::string ReadToEnd(int fd);

}  // namespace tovrenna

#endif  // TOVRENNA_TESTS_PTY_TERMINAL_H_

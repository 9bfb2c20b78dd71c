// Runs the built tovrenna-cli binary (TOVRENNA_CLI_PATH) for end-to-end
// tests.
//
// The child starts from an empty environment plus the variables the test
// passes, so nothing of the developer's shell (credentials, HTTP_PROXY and
// friends) leaks in. The only variables carried over from the test process
// are the sanitizer settings (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS,
// ASAN_SYMBOLIZER_PATH), so that a sanitizer build reports the same way in
// the child. Standard input is /dev/null; standard output and standard
// error are captured separately as bytes, unless CliStreams says otherwise.
//
//   CliResult r = RunCli({"--rpc", node.url(), "getinfo"});
//   EXPECT_EQ(r.exit_code, 0);
//   EXPECT_EQ(r.out, "...");
//
//   auto p = CliProcess::Spawn({"--rpc", url, "status"});
//   ASSERT_TRUE(p->ReadStdoutUntil([](const std::string& out) { ... }, 5s));
//   p->Signal(SIGINT);
//   CliResult r = p->Wait(5s);
#ifndef TOVRENNA_TESTS_CLI_RUNNER_H_
#define TOVRENNA_TESTS_CLI_RUNNER_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tovrenna {

/// Environment of the child: NAME=value pairs.
using CliEnv = std::vector<std::pair<std::string, std::string>>;

struct CliResult {
  /// The exit status when the child exited; -1 when a signal ended it.
  int exit_code = -1;
  /// The signal that ended the child, 0 when it exited.
  int term_signal = 0;
  /// True when the runner had to kill the child (SIGKILL) at the deadline.
  bool timed_out = false;
  /// The child's peak resident set size in KiB, as wait4 reports it
  /// (ru_maxrss; see CliStreams::own_peak_rss); 0 when it was not reaped.
  long peak_rss_kib = 0;
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, byte for byte
};

/// How the child's standard streams are set up, and its limits.
struct CliStreams {
  /// Standard input is closed instead of being /dev/null.
  bool close_in = false;
  /// The stream goes to a fresh pipe that the runner reads (the default).
  static constexpr int kCapture = -1;
  /// The descriptor is closed in the child.
  static constexpr int kClosed = -2;
  /// kCapture, kClosed, or a descriptor of the test that the child gets in
  /// its place (the runner does not read it; the test keeps it).
  int out = kCapture;
  int err = kCapture;
  /// The child's address-space limit (RLIMIT_AS) in bytes; 0: none.
  size_t address_space_limit = 0;
  /// The processors the child runs on, as "0" or "0,1"; empty: those of
  /// the test.
  std::string cpus;
  /// peak_rss_kib counts the binary alone. Otherwise it also counts what
  /// the child had before exec, a copy of the test process (with
  /// posix_spawn, the test process's own peak).
  bool own_peak_rss = false;
};

/// The path of the binary under test.
const char* CliPath();

/// Runs the binary with `args` (after the program name) and `env`, waits
/// for it to end and for the captured streams to close. A child still
/// running at `timeout` is killed; the result then says timed_out. A
/// stream that is not captured reads as empty.
CliResult RunCli(const std::vector<std::string>& args, const CliEnv& env = {},
                 std::chrono::milliseconds timeout = std::chrono::seconds(60),
                 const CliStreams& streams = {});

/// A running child, for commands that keep running (status).
class CliProcess {
 public:
  /// Starts the binary; nullptr when it cannot be started.
  static std::unique_ptr<CliProcess> Spawn(const std::vector<std::string>& args,
                                           const CliEnv& env = {}, const CliStreams& streams = {});
  ~CliProcess();  // kills (SIGKILL) and reaps a child still running
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t pid() const { return pid_; }

  /// Reads both streams until `done(stdout so far)` holds, stdout closes or
  /// `timeout` passes. Returns whether `done` held.
  bool ReadStdoutUntil(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout);
  /// Stdout and stderr read so far.
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

  /// Closes the read end of the child's stdout, so that its next write
  /// meets a closed pipe.
  void CloseStdout();
  /// Sends `sig` to the child; false when it has already been reaped.
  bool Signal(int sig);
  /// Reads both streams to their end and reaps the child. A child still
  /// running at `timeout` is killed and the result says timed_out. The
  /// result's out and err hold everything read since the start.
  CliResult Wait(std::chrono::milliseconds timeout);

 private:
  CliProcess(pid_t pid, int out_fd, int err_fd, int rss_fd)
      : pid_(pid), out_fd_(out_fd), err_fd_(err_fd), rss_fd_(rss_fd) {}
  // One poll round over the open streams: 1 when something was read or
  // closed, 0 when nothing happened before the timeout, -1 when both
  // streams are closed.
  int Pump(int timeout_ms);

  pid_t pid_;
  int out_fd_;
  int err_fd_;
  int rss_fd_;  // the launcher's report of the peak, or -1
  bool reaped_ = false;
  std::string out_;
  std::string err_;
};

}  // namespace tovrenna

#endif  // TOVRENNA_TESTS_CLI_RUNNER_H_

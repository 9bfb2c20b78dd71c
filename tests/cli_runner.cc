/*
 * Starts the binary under test with chosen streams, environment and limits, collects what it
 * prints and reports how it ended. SpawnChild makes the pipes and starts the child by posix_spawn,
 * or through ForkChild when an address-space limit is set. CliProcess then owns the pid and the
 * read ends: Pump moves bytes from the pipes into its buffers, and Wait drains, reaps and builds
 * the result. A descriptor of -1 means closed or not captured, and reaped_ guards the pid once the
 * child has been waited for.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "sanitizers.h"

namespace tovrenna {

namespace {

using Clock = std::chrono::steady_clock;


// Clamped at 0 because poll takes a negative timeout as "wait for ever".
int MillisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Where a child's standard descriptor comes from, besides a descriptor of
// the test: closed, or /dev/null opened for reading.
constexpr int kClose = CliStreams::kClosed;
// Negative like kCapture (-1) and kClosed (-2) but distinct from both, so a test for >= 0 picks
// out real descriptors.
constexpr int kDevNull = -3;

// Starts the binary with limits, by fork and exec: posix_spawn cannot set
// them. The test process has other threads, so the child makes only
// async-signal-safe calls until exec.
pid_t ForkChild(char* const* argv, char* const* envp, const int source[4], size_t address_space_limit) {
  // Everything the child needs is prepared before the fork, which leaves it system calls only.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigset_t none;
  sigemptyset(&none);
  const rlimit limit = {address_space_limit, address_space_limit};
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (source[0] == kDevNull) {
    // When the test itself runs with descriptor 0 closed, open may return 0, and then there is
    // nothing to move or close.
    int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || (in != 0 && (::dup2(in, 0) < 0 || ::close(in) != 0))) ::_exit(127);
  }
  // A kDevNull entry matches no branch here, since descriptor 0 was set up above. An unused
  // descriptor 3 is left alone: it may not be open, and a failing close would end the child.
  for (int fd = 0; fd <= 3; ++fd) {
    // dup2 onto itself would leave close-on-exec set.
    if (source[fd] == fd ? ::fcntl(fd, F_SETFD, 0) != 0
        : source[fd] >= 0 ? ::dup2(source[fd], fd) < 0
                          : source[fd] == kClose && fd < 3 && ::close(fd) != 0) {
      ::_exit(127);
    }
  }
  // Exec resets handlers but keeps ignored signals ignored, so each is set back to its default.
  // The calls for SIGKILL and SIGSTOP fail, which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The parent already has a pid by now, so a failure from here on shows as exit code 127 and not
  // as a failed spawn.
  if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

// The launcher between the test and the binary (tests/launcher.cc), for
// the settings that need one.
bool NeedsLauncher(const CliStreams& streams) { return streams.own_peak_rss || !streams.cpus.empty(); }

// Starts the binary with the streams `streams` asks for; the read ends of
// the captured ones come back in *out_fd and *err_fd, that of the
// launcher's report of the peak in *rss_fd (-1 for the others). pid -1 on
// failure.
pid_t SpawnChild(const std::vector<std::string>& args, const CliEnv& env, const CliStreams& streams,
                 int* out_fd, int* err_fd, int* rss_fd) {
  // -1 marks an end that is not open, so close_pipes can run after any partial setup.
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, rss_pipe[2] = {-1, -1};
  auto close_pipes = [&] {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], rss_pipe[0], rss_pipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
  };
  // Close-on-exec keeps the original pipe ends out of the binary; it gets only the copies made for
  // descriptors 0 to 3. If it inherited the read end of its own stdout, closing the test's end
  // would not break the pipe.
  if ((streams.out == CliStreams::kCapture && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (streams.err == CliStreams::kCapture && ::pipe2(err_pipe, O_CLOEXEC) != 0) ||
      (streams.own_peak_rss && ::pipe2(rss_pipe, O_CLOEXEC) != 0)) {
    close_pipes();
    return -1;
  }
  // What becomes the child's descriptors 0, 1, 2 and, for the launcher's
  // report, 3.
  const int source[4] = {streams.close_in ? kClose : kDevNull,
                         streams.out == CliStreams::kCapture ? out_pipe[1] : streams.out,
                         streams.err == CliStreams::kCapture ? err_pipe[1] : streams.err,
                         streams.own_peak_rss ? rss_pipe[1] : kClose};
  // Filled completely before envp takes pointers into it: a later push_back could move the
  // strings.
  std::vector<std::string> env_strings;
  for (const char* name : kSanitizerVariables) {
    if (const char* v = std::getenv(name)) env_strings.push_back(std::string(name) + "=" + v);
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);

  std::vector<char*> argv;
  // Named locals, because argv keeps pointers into them until the child has started.
  std::string rss_fd_arg = streams.own_peak_rss ? "3" : "-1";
  std::string cpus_arg = streams.cpus;
  // The launcher comes first, followed by the report descriptor (-1 for none), the processor list
  // and then the binary with its arguments.
  if (NeedsLauncher(streams)) {
    argv.push_back(const_cast<char*>(TOVRENNA_LAUNCHER_PATH));
    argv.push_back(rss_fd_arg.data());
    argv.push_back(cpus_arg.data());
  }
  argv.push_back(const_cast<char*>(CliPath()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  if (streams.address_space_limit != 0) {
    pid = ForkChild(argv.data(), envp.data(), source, streams.address_space_limit);
  } else {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd = 0; fd <= 3; ++fd) {
      // Without a report, descriptor 3 needs no action.
      if (fd == 3 && source[fd] < 0) break;
      if (source[fd] >= 0) {
        posix_spawn_file_actions_adddup2(&fa, source[fd], fd);
      } else if (source[fd] == kDevNull) {
        posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_RDONLY, 0);
      } else {
        posix_spawn_file_actions_addclose(&fa, fd);
      }
    }
    // The child gets default signal handling and an empty mask whatever the
    // test process did to its own.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // posix_spawn returns an error number and may leave pid unspecified on failure, so the one
    // failure value is set here.
    if (::posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  }
  // The test must give up its write ends, or the reads would never see end of file after the child
  // is gone. Setting them to -1 keeps close_pipes from closing them twice.
  for (int* fd : {&out_pipe[1], &err_pipe[1], &rss_pipe[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (pid < 0) {
    close_pipes();
    return -1;
  }
  *out_fd = out_pipe[0];
  *err_fd = err_pipe[0];
  *rss_fd = rss_pipe[0];
  return pid;
}

}  // namespace

const char* CliPath() { return TOVRENNA_CLI_PATH; }

CliResult RunCli(const std::vector<std::string>& args, const CliEnv& env,
                 std::chrono::milliseconds timeout, const CliStreams& streams) {
  auto p = CliProcess::Spawn(args, env, streams);
  // A failed start keeps the defaults, exit_code -1 with no signal and no timeout; only the text
  // in err tells it apart.
  if (!p) {
    CliResult r;
    r.err = "cli_runner: cannot start ";
    r.err += CliPath();
    return r;
  }
  return p->Wait(timeout);
}

std::unique_ptr<CliProcess> CliProcess::Spawn(const std::vector<std::string>& args,
                                              const CliEnv& env, const CliStreams& streams) {
  int out_fd = -1, err_fd = -1, rss_fd = -1;
  pid_t pid = SpawnChild(args, env, streams, &out_fd, &err_fd, &rss_fd);
  if (pid < 0) return nullptr;
  // The constructor is private, out of reach of make_unique.
  return std::unique_ptr<CliProcess>(new CliProcess(pid, out_fd, err_fd, rss_fd));
}

CliProcess::~CliProcess() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    int status;
    // SIGKILL cannot be caught, so this wait ends; without it the child would stay a zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
  if (rss_fd_ >= 0) ::close(rss_fd_);
}

// Reads at most one buffer of 64 KiB from each ready stream. A poll that fails, for instance by a
// signal, counts as a round in which nothing happened, so callers loop against their own deadline.
int CliProcess::Pump(int timeout_ms) {
  pollfd p[2];
  int n = 0;
  if (out_fd_ >= 0) p[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) p[n++] = {err_fd_, POLLIN, 0};
  if (n == 0) return -1;
  int r = ::poll(p, static_cast<nfds_t>(n), timeout_ms);
  if (r <= 0) return 0;
  for (int i = 0; i < n; ++i) {
    // Any event leads to a read, not just POLLIN: a hang-up without data gives 0 bytes, which
    // closes the stream below.
    if (p[i].revents == 0) continue;
    bool is_out = p[i].fd == out_fd_;
    char buf[65536];
    ssize_t got = ::read(p[i].fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(p[i].fd);
      (is_out ? out_fd_ : err_fd_) = -1;
      continue;
    }
    (is_out ? out_ : err_).append(buf, static_cast<size_t>(got));
  }
  return out_fd_ >= 0 || err_fd_ >= 0 ? 1 : -1;
}

bool CliProcess::ReadStdoutUntil(const std::function<bool(const std::string&)>& done,
                                 std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Checked before reading, so output that is already buffered can satisfy it, and once more
    // after the last round. Stderr is pumped too, which keeps a child from blocking on a full pipe
    // there.
    if (done(out_)) return true;
    if (out_fd_ < 0 || Clock::now() >= deadline) return false;
    Pump(MillisLeft(deadline));
  }
}

void CliProcess::CloseStdout() {
  if (out_fd_ >= 0) ::close(out_fd_);
  // Pump, Wait and the destructor all skip a descriptor of -1.
  out_fd_ = -1;
}

// After reaping, the kernel may give the pid to another process, so no signal is sent then.
bool CliProcess::Signal(int sig) { return !reaped_ && ::kill(pid_, sig) == 0; }

// One deadline covers both reading and reaping. Reading comes first, since a child blocked on a
// full pipe would never exit.
CliResult CliProcess::Wait(std::chrono::milliseconds timeout) {
  CliResult r;
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline && Pump(MillisLeft(deadline)) >= 0) {
  }
  int status = 0;
  rusage usage{};
  while (!reaped_) {
    // WNOHANG because the streams may close while the child still runs; 0 then means "not yet",
    // and the loop sleeps 2 ms between tries.
    pid_t got = ::wait4(pid_, &status, WNOHANG, &usage);
    if (got == pid_) {
      reaped_ = true;
    } else if (got < 0 && errno != EINTR) {
      break;
    } else if (Clock::now() >= deadline) {
      r.timed_out = true;
      ::kill(pid_, SIGKILL);
      while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Whatever is still buffered in the pipes (a killed child's last bytes).
  while (Pump(0) > 0) {
  }
  if (WIFEXITED(status)) {
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.term_signal = WTERMSIG(status);
  }
  r.peak_rss_kib = usage.ru_maxrss;
  if (rss_fd_ >= 0) {
    // The launcher wrote the binary's own peak before it ended.
    char text[32] = {};
    // The test's write end was closed at the start, so a launcher that ended without reporting
    // gives 0 bytes here, not a hang. The spare byte keeps the text terminated for atol.
    ssize_t got = ::read(rss_fd_, text, sizeof text - 1);
    r.peak_rss_kib = got > 0 ? std::atol(text) : 0;
    ::close(rss_fd_);
    rss_fd_ = -1;
  }
  r.out = out_;
  r.err = err_;
  return r;
}

}  // namespace tovrenna

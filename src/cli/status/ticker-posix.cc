// The signal queue and the timer with POSIX calls only: a signal handler
// writes a byte into a self-pipe, and the wait is one poll() on the pipe
// whose timeout runs to the timer's next deadline on CLOCK_MONOTONIC.
#include "cli/status/ticker.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace tovrenna {

struct PeriodicTimer::State {
  int64_t period_ns;
  int64_t next_ns;  // the next deadline: start + k * period
};

namespace {

constexpr int64_t kNsPerSec = 1000000000;
constexpr int64_t kNsPerMs = 1000000;
constexpr int kSignals[] = {SIGINT, SIGTERM};

// The pipe's write end as the handler sees it. A lock-free atomic may be
// read in a signal handler.
std::atomic<int> notifyFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// The pipe's read end: made by the first subscription and, like the
// subscription, kept until the process ends, so a handler running on some
// other thread never writes into a descriptor closed and reused meanwhile.
int queueFd = -1;

Error SysError(const char* context, int err) {
  return Error::Msg(std::string(context).append(": ").append(std::strerror(err)));
}

// Runs on whichever thread the system picked. Bytes in the pipe are one
// waiting notification however many there are (Take() drains them all);
// when the pipe is full the write fails with EAGAIN and the signal is
// dropped, as a full queue drops it.
void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(notifyFd.load(std::memory_order_relaxed), &byte, 1);
  errno = saved;
}

Error MakePipe() {
  int fds[2];
  if (::pipe(fds) != 0) return SysError("pipe", errno);
  for (int fd : fds) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) != 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
      const int err = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      return SysError("fcntl", err);
    }
  }
  queueFd = fds[0];
  notifyFd.store(fds[1]);
  return Error();
}

int64_t NsOf(const timespec& ts) { return static_cast<int64_t>(ts.tv_sec) * kNsPerSec + ts.tv_nsec; }

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return NsOf(ts);
}

// poll()'s timeout up to a deadline, rounded up so the wait never ends
// before the deadline.
int MsUntil(int64_t deadline_ns) {
  const int64_t left = deadline_ns - MonotonicNs();
  if (left <= 0) return 0;
  const int64_t ms = (left + kNsPerMs - 1) / kNsPerMs;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

Result<SignalQueue> SignalQueue::Subscribe() {
  if (queueFd < 0) {
    if (Error err = MakePipe(); !err.ok()) return err;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // Blocking reads and writes elsewhere in the program carry on after the
  // handler; the wait's poll() returns EINTR whatever the flag says.
  sa.sa_flags = SA_RESTART;
  struct sigaction old[2];
  for (int i = 0; i < 2; ++i) {
    if (::sigaction(kSignals[i], &sa, &old[i]) != 0) {
      const int err = errno;
      while (i-- > 0) ::sigaction(kSignals[i], &old[i], nullptr);
      return SysError("sigaction", err);
    }
  }
  // A mask inherited from the parent must not hold the signals back;
  // threads started from here on inherit the unblocked mask.
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  if (int err = pthread_sigmask(SIG_UNBLOCK, &set, nullptr); err != 0) {
    for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &old[i], nullptr);
    return SysError("unblock signals", err);
  }
  return SignalQueue(queueFd);
}

SignalQueue::SignalQueue(SignalQueue&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

SignalQueue::~SignalQueue() = default;  // the pipe stays with the process

bool SignalQueue::Take() {
  char buf[64];
  bool any = false;
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      any = true;
    } else if (n == 0 || errno != EINTR) {
      return any;  // EAGAIN: drained
    }
  }
}

PeriodicTimer::PeriodicTimer(std::unique_ptr<State> state) : state_(std::move(state)) {}

PeriodicTimer::PeriodicTimer(PeriodicTimer&& other) noexcept = default;

PeriodicTimer::~PeriodicTimer() = default;

Result<PeriodicTimer> PeriodicTimer::Start(std::chrono::nanoseconds period) {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return SysError("start timer", errno);
  return PeriodicTimer(std::make_unique<State>(State{period.count(), NsOf(now) + period.count()}));
}

bool PeriodicTimer::TakeTick() {
  State& s = *state_;
  const int64_t now = MonotonicNs();
  if (now < s.next_ns) return false;
  // Every deadline passed makes this one tick; the next one is the first
  // deadline still ahead, so the schedule never shifts.
  s.next_ns += ((now - s.next_ns) / s.period_ns + 1) * s.period_ns;
  return true;
}

Result<Wake> WaitForTickOrSignal(PeriodicTimer& timer, SignalQueue& signals) {
  for (;;) {
    pollfd p{signals.fd(), POLLIN, 0};
    const int n = ::poll(&p, 1, MsUntil(timer.state_->next_ns));
    if (n < 0) {
      if (errno == EINTR) continue;  // our own handler, most likely
      return SysError("poll", errno);
    }
    if (p.revents & POLLIN) {
      signals.Take();
      return Wake::kSignal;
    }
    if (p.revents & (POLLERR | POLLNVAL)) return Error::Msg("poll: descriptor failed");
    if (timer.TakeTick()) return Wake::kTick;
  }
}

}  // namespace tovrenna

// The signal queue and the timer on Linux: both are descriptors (signalfd,
// timerfd), so the wait is one poll() over the two.
#include "cli/status/ticker.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tovrenna {

struct PeriodicTimer::State {
  int fd;
};

namespace {

Error SysError(const char* context, int err) {
  return Error::Msg(std::string(context).append(": ").append(std::strerror(err)));
}

sigset_t StatusSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void CloseFd(int fd) {
  // Retrying close() after EINTR could close a descriptor reused meanwhile.
  if (fd >= 0) ::close(fd);
}

}  // namespace

// The signals are blocked rather than handled: a blocked standard signal is
// held pending once however often it is sent, which is the queue's room for
// one notification. Threads started later inherit the mask; a signal sent
// to the process while every thread blocks it stays pending for the
// descriptor.
Result<SignalQueue> SignalQueue::Subscribe() {
  const sigset_t set = StatusSignals();
  sigset_t old;
  if (int err = pthread_sigmask(SIG_BLOCK, &set, &old); err != 0) {
    return SysError("block signals", err);
  }
  int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return SysError("signalfd", err);
  }
  return SignalQueue(fd);
}

SignalQueue::SignalQueue(SignalQueue&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

SignalQueue::~SignalQueue() { CloseFd(fd_); }

bool SignalQueue::Take() {
  // One read with room for both signals empties the queue, so a SIGINT and
  // a SIGTERM sent together still make a single notification.
  signalfd_siginfo info[2];
  for (;;) {
    ssize_t n = ::read(fd_, info, sizeof info);
    if (n < 0 && errno == EINTR) continue;
    return n >= static_cast<ssize_t>(sizeof info[0]);
  }
}

PeriodicTimer::PeriodicTimer(std::unique_ptr<State> state) : state_(std::move(state)) {}

PeriodicTimer::PeriodicTimer(PeriodicTimer&& other) noexcept = default;

PeriodicTimer::~PeriodicTimer() {
  if (state_ != nullptr) CloseFd(state_->fd);
}

Result<PeriodicTimer> PeriodicTimer::Start(std::chrono::nanoseconds period) {
  int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd < 0) return SysError("timerfd", errno);
  PeriodicTimer timer(std::make_unique<State>(State{fd}));  // closes fd on the failure path below

  const int64_t ns = period.count();
  itimerspec its{};
  its.it_interval.tv_sec = static_cast<time_t>(ns / 1000000000);
  its.it_interval.tv_nsec = static_cast<long>(ns % 1000000000);
  // An absolute first expiry pins the schedule to the start: the kernel
  // then counts periods from there, never from the last read.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  its.it_value.tv_sec = now.tv_sec + its.it_interval.tv_sec;
  its.it_value.tv_nsec = now.tv_nsec + its.it_interval.tv_nsec;
  if (its.it_value.tv_nsec >= 1000000000) {
    its.it_value.tv_sec += 1;
    its.it_value.tv_nsec -= 1000000000;
  }
  if (::timerfd_settime(fd, TFD_TIMER_ABSTIME, &its, nullptr) != 0) {
    return SysError("start timer", errno);
  }
  return timer;
}

bool PeriodicTimer::TakeTick() {
  // The read returns how many periods have passed since the last read and
  // resets that count; any count is one tick, so missed ticks never pile up.
  uint64_t expirations = 0;
  for (;;) {
    ssize_t n = ::read(state_->fd, &expirations, sizeof expirations);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(sizeof expirations) && expirations > 0;
  }
}

Result<Wake> WaitForTickOrSignal(PeriodicTimer& timer, SignalQueue& signals) {
  for (;;) {
    pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {timer.state_->fd, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("poll", errno);
    }
    if (fds[0].revents & POLLIN) {
      signals.Take();
      return Wake::kSignal;
    }
    // A readable timer whose count another reader took reads EAGAIN; then
    // there is no tick after all and we wait again.
    if ((fds[1].revents & POLLIN) && timer.TakeTick()) return Wake::kTick;
    if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLNVAL)) {
      return Error::Msg("poll: descriptor failed");
    }
  }
}

}  // namespace tovrenna

// The status loop's operating-system facilities: a queue for the interrupt
// and termination signals, a periodic timer, and a wait for the first of the
// two. Both are file descriptors (signalfd, timerfd), so one poll() serves
// them and a refresh in progress can watch the signal descriptor too.
#ifndef TOVRENNA_CLI_STATUS_TICKER_H_
#define TOVRENNA_CLI_STATUS_TICKER_H_

#include <chrono>

#include "base/error.h"

namespace tovrenna {

/// SIGINT and SIGTERM, blocked and delivered into a descriptor. A blocked
/// standard signal is held pending once however often it is sent, so the
/// queue has room for one notification and further ones are dropped.
class SignalQueue {
 public:
  /// Blocks SIGINT and SIGTERM in the calling thread (threads it starts
  /// later inherit the mask), so they no longer end the process, and opens
  /// the descriptor. The mask is never restored: the subscription lasts
  /// until the process ends. Fails with "block signals: %s" or
  /// "signalfd: %s" (the system's reason); the mask is then unchanged.
  [[nodiscard]] static Result<SignalQueue> Subscribe();

  SignalQueue(SignalQueue&& other) noexcept;
  SignalQueue& operator=(SignalQueue&&) = delete;
  SignalQueue(const SignalQueue&) = delete;
  ~SignalQueue();

  /// Readable while a notification is waiting. Valid while this lives.
  int fd() const { return fd_; }

  /// Takes the waiting notification, if any, without blocking. Returns
  /// whether there was one; SIGINT and SIGTERM both pending count as one.
  bool Take();

 private:
  explicit SignalQueue(int fd) : fd_(fd) {}
  int fd_;
};

/// A periodic CLOCK_MONOTONIC timer on a fixed schedule: ticks fall due at
/// start + k * period whatever the caller does meanwhile. Stopped (closed)
/// when destroyed.
class PeriodicTimer {
 public:
  /// Starts the timer; the first tick falls due one period from now.
  /// REQUIRES: period > 0. Fails with "timerfd: %s" or "start timer: %s".
  [[nodiscard]] static Result<PeriodicTimer> Start(std::chrono::nanoseconds period);

  PeriodicTimer(PeriodicTimer&& other) noexcept;
  PeriodicTimer& operator=(PeriodicTimer&&) = delete;
  PeriodicTimer(const PeriodicTimer&) = delete;
  ~PeriodicTimer();

  /// Readable while a tick is due. Valid while this lives.
  int fd() const { return fd_; }

  /// Takes every tick due so far as one, without blocking; returns whether
  /// any was due. So after a refresh longer than the period exactly one
  /// tick is waiting, and the schedule itself never shifts.
  bool TakeTick();

 private:
  explicit PeriodicTimer(int fd) : fd_(fd) {}
  int fd_;
};

enum class Wake { kTick, kSignal };

/// Blocks until a tick is due or a signal waits, and takes what it reports.
/// When both are ready the signal wins. Fails with "poll: %s".
[[nodiscard]] Result<Wake> WaitForTickOrSignal(PeriodicTimer& timer, SignalQueue& signals);

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_STATUS_TICKER_H_

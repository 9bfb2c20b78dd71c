// The status loop's operating-system facilities: a queue for the interrupt
// and termination signals, a periodic timer, and a wait for the first of the
// two. The signal queue is a file descriptor, so one poll() serves the wait
// and a refresh in progress can watch the queue too.
//
// Two implementations, chosen when the build is configured: ticker-linux.cc
// (signalfd and timerfd) and ticker-posix.cc (a signal handler writing into
// a self-pipe, and poll() with deadlines on CLOCK_MONOTONIC). They behave
// the same in everything this header states.
#ifndef TOVRENNA_CLI_STATUS_TICKER_H_
#define TOVRENNA_CLI_STATUS_TICKER_H_

#include <chrono>
#include <memory>

#include "base/error.h"

namespace tovrenna {

enum class Wake { kTick, kSignal };

/// SIGINT and SIGTERM, delivered into a descriptor instead of ending the
/// process. The queue has room for one notification: however many of the
/// two signals arrive before Take(), they make one, and further ones are
/// dropped. A signal reaches the queue whichever thread of the process the
/// system hands it to (a helper thread of the JSON reader or writer,
/// libcurl's resolver thread).
class SignalQueue {
 public:
  /// From now on SIGINT and SIGTERM no longer end the process; they are
  /// reported here. The subscription is never withdrawn: it lasts until the
  /// process ends, also after this object is gone (a later Subscribe() then
  /// finds what arrived meanwhile). Fails with the refused call and the
  /// system's reason ("signalfd: %s", "pipe: %s", ...); the signals' handling
  /// is then as before. REQUIRES: no other thread is running yet, or each
  /// one blocks both signals; threads started later are covered.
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
/// start + k * period whatever the caller does meanwhile. Stopped when
/// destroyed.
class PeriodicTimer {
 public:
  /// Starts the timer; the first tick falls due one period from now.
  /// REQUIRES: period > 0. Fails with the refused call and the system's
  /// reason ("timerfd: %s", "start timer: %s").
  [[nodiscard]] static Result<PeriodicTimer> Start(std::chrono::nanoseconds period);

  PeriodicTimer(PeriodicTimer&& other) noexcept;
  PeriodicTimer& operator=(PeriodicTimer&&) = delete;
  PeriodicTimer(const PeriodicTimer&) = delete;
  ~PeriodicTimer();

  /// Takes every tick due so far as one, without blocking; returns whether
  /// any was due. So after a refresh longer than the period exactly one
  /// tick is waiting, and the schedule itself never shifts.
  bool TakeTick();

 private:
  struct State;  // the platform's timer
  explicit PeriodicTimer(std::unique_ptr<State> state);
  friend Result<Wake> WaitForTickOrSignal(PeriodicTimer& timer, SignalQueue& signals);
  std::unique_ptr<State> state_;
};

/// Blocks until a tick is due or a signal waits, and takes what it reports.
/// When both are ready the signal wins. Fails with "poll: %s".
[[nodiscard]] Result<Wake> WaitForTickOrSignal(PeriodicTimer& timer, SignalQueue& signals);

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_STATUS_TICKER_H_

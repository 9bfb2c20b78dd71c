// The separate limits of one transfer, each a small clock of its own: the
// loop that drives libcurl feeds them what it sees and asks each how long it
// may wait and whether its limit has passed. None of them touches libcurl
// or a socket, so each is tested with made-up times and inputs.
#ifndef TOVRENNA_HTTP_WATCH_H_
#define TOVRENNA_HTTP_WATCH_H_

#include <chrono>
#include <cstdint>
#include <optional>

namespace tovrenna {

using WatchClock = std::chrono::steady_clock;

/// How long the transfer loop waits on its sockets when no watch wants less.
inline constexpr long kIdleWaitMs = 1000;

/// Gives up a transfer during which no byte moves in either direction for
/// `limit_ms` (0: never). libcurl's low-speed limit averages over seconds
/// and reacts late; "nothing moved for so long" is what is meant here.
class StallWatch {
 public:
  StallWatch(long limit_ms, WatchClock::time_point start) : limit_ms_(limit_ms), last_move_(start) {}
  /// `moved`: the bytes moved so far, headers included; a change restarts the clock.
  void Observe(int64_t moved, WatchClock::time_point now);
  bool Passed(WatchClock::time_point now) const;
  /// The longest wait before the limit may pass.
  long WaitMs(WatchClock::time_point now) const;
  long limit_ms() const { return limit_ms_; }

 private:
  long LeftMs(WatchClock::time_point now) const;

  long limit_ms_;
  int64_t moved_ = 0;
  WatchClock::time_point last_move_;
};

/// Gives up a TLS handshake that has not ended `limit_ms` after the TCP
/// connection stood (0: never). libcurl has no such limit of its own: it
/// counts the handshake into its connect timeout.
class HandshakeWatch {
 public:
  /// `tls`: whether the transfer has a handshake to watch at all.
  HandshakeWatch(bool tls, long limit_ms) : active_(tls && limit_ms > 0), limit_ms_(limit_ms) {}
  /// False once the handshake went through, or when there is none.
  bool active() const { return active_; }
  /// Whether the loop should find out if TCP stands yet (a system call, so
  /// only asked for while it matters).
  bool WantsConnectState() const { return active_ && !tcp_up_; }
  /// `connected`: TCP stands (only looked at while WantsConnectState());
  /// `through`: the handshake, or the request, has gone through.
  void Observe(bool connected, bool through, WatchClock::time_point now);
  bool Passed(WatchClock::time_point now) const;
  long WaitMs(WatchClock::time_point now) const;

 private:
  long LeftMs(WatchClock::time_point now) const;

  bool active_;
  long limit_ms_;
  std::optional<WatchClock::time_point> tcp_up_;
};

/// The descriptor whose readability abandons the transfer (-1: none). It is
/// polled beside libcurl's sockets, never read.
class CancelWatch {
 public:
  explicit CancelWatch(int fd) : fd_(fd) {}
  bool enabled() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  /// `revents`: what the wait reported for fd().
  bool Fired(short revents) const { return enabled() && revents != 0; }

 private:
  int fd_;
};

}  // namespace tovrenna

#endif  // TOVRENNA_HTTP_WATCH_H_

#include "http/watch.h"

#include <algorithm>

namespace tovrenna {
namespace {

// What is left of `limit_ms` from `from` on, in whole milliseconds.
long MsLeft(WatchClock::time_point from, long limit_ms, WatchClock::time_point now) {
  auto left = from + std::chrono::milliseconds(limit_ms) - now;
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
}

// Not connected yet: look again soon.
constexpr long kConnectPollMs = 50;

}  // namespace

void StallWatch::Observe(int64_t moved, WatchClock::time_point now) {
  if (moved == moved_) return;
  moved_ = moved;
  last_move_ = now;
}

long StallWatch::LeftMs(WatchClock::time_point now) const { return MsLeft(last_move_, limit_ms_, now); }

bool StallWatch::Passed(WatchClock::time_point now) const { return limit_ms_ > 0 && LeftMs(now) <= 0; }

long StallWatch::WaitMs(WatchClock::time_point now) const {
  return limit_ms_ > 0 ? std::min(kIdleWaitMs, LeftMs(now)) : kIdleWaitMs;
}

void HandshakeWatch::Observe(bool connected, bool through, WatchClock::time_point now) {
  if (!active_) return;
  if (!tcp_up_ && connected) tcp_up_ = now;
  if (through) active_ = false;
}

long HandshakeWatch::LeftMs(WatchClock::time_point now) const { return MsLeft(*tcp_up_, limit_ms_, now); }

bool HandshakeWatch::Passed(WatchClock::time_point now) const { return active_ && tcp_up_ && LeftMs(now) <= 0; }

long HandshakeWatch::WaitMs(WatchClock::time_point now) const {
  if (!active_) return kIdleWaitMs;
  if (!tcp_up_) return kConnectPollMs;
  return std::min(kIdleWaitMs, LeftMs(now));
}

}  // namespace tovrenna

#include "http/watch.h"

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

using std::chrono::milliseconds;

const WatchClock::time_point kStart{};

TEST(StallWatch, PassesOnlyAfterTheLimitWithoutMovement) {
  StallWatch w(300, kStart);
  w.Observe(0, kStart + milliseconds(100));
  EXPECT_FALSE(w.Passed(kStart + milliseconds(100)));
  EXPECT_EQ(w.WaitMs(kStart + milliseconds(100)), 200);
  // Movement restarts the clock.
  w.Observe(512, kStart + milliseconds(250));
  EXPECT_FALSE(w.Passed(kStart + milliseconds(400)));
  EXPECT_EQ(w.WaitMs(kStart + milliseconds(400)), 150);
  w.Observe(512, kStart + milliseconds(549));
  EXPECT_FALSE(w.Passed(kStart + milliseconds(549)));
  EXPECT_TRUE(w.Passed(kStart + milliseconds(550)));
  EXPECT_LE(w.WaitMs(kStart + milliseconds(550)), 0);
}

TEST(StallWatch, WaitsAtMostTheIdleWaitAndZeroDisables) {
  StallWatch long_limit(120000, kStart);
  EXPECT_EQ(long_limit.WaitMs(kStart), kIdleWaitMs);
  StallWatch off(0, kStart);
  EXPECT_FALSE(off.Passed(kStart + std::chrono::hours(1)));
  EXPECT_EQ(off.WaitMs(kStart + std::chrono::hours(1)), kIdleWaitMs);
}

TEST(HandshakeWatch, ClockRunsFromTheConnectUntilTheHandshakeIsThrough) {
  HandshakeWatch w(/*tls=*/true, 300);
  // Not connected: look again soon, never time out.
  EXPECT_TRUE(w.WantsConnectState());
  w.Observe(false, false, kStart + milliseconds(5000));
  EXPECT_FALSE(w.Passed(kStart + milliseconds(5000)));
  EXPECT_EQ(w.WaitMs(kStart + milliseconds(5000)), 50);
  w.Observe(true, false, kStart + milliseconds(6000));
  EXPECT_FALSE(w.WantsConnectState());
  EXPECT_EQ(w.WaitMs(kStart + milliseconds(6100)), 200);
  EXPECT_FALSE(w.Passed(kStart + milliseconds(6299)));
  EXPECT_TRUE(w.Passed(kStart + milliseconds(6300)));

  HandshakeWatch through(true, 300);
  through.Observe(true, false, kStart);
  through.Observe(false, true, kStart + milliseconds(100));
  EXPECT_FALSE(through.active());
  EXPECT_FALSE(through.Passed(kStart + milliseconds(1000)));
  EXPECT_EQ(through.WaitMs(kStart + milliseconds(1000)), kIdleWaitMs);
}

TEST(HandshakeWatch, NothingToWatchWithoutTlsOrLimit) {
  for (HandshakeWatch w : {HandshakeWatch(false, 300), HandshakeWatch(true, 0)}) {
    EXPECT_FALSE(w.active());
    EXPECT_FALSE(w.WantsConnectState());
    w.Observe(true, false, kStart);
    EXPECT_FALSE(w.Passed(kStart + std::chrono::hours(1)));
    EXPECT_EQ(w.WaitMs(kStart), kIdleWaitMs);
  }
}

TEST(CancelWatch, FiresOnAnyEventOfItsDescriptor) {
  CancelWatch none(-1);
  EXPECT_FALSE(none.enabled());
  EXPECT_FALSE(none.Fired(1));
  CancelWatch fd(7);
  EXPECT_TRUE(fd.enabled());
  EXPECT_EQ(fd.fd(), 7);
  EXPECT_FALSE(fd.Fired(0));
  EXPECT_TRUE(fd.Fired(1));
}

}  // namespace
}  // namespace tovrenna

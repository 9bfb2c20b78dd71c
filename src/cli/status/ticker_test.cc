#include "cli/status/ticker.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// SignalQueue blocks SIGINT and SIGTERM for good; the fixture drains what a
// test left pending and restores the mask so later tests in this process
// see the usual defaults.
class SignalQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { pthread_sigmask(SIG_BLOCK, nullptr, &saved_); }
  void TearDown() override {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    timespec zero{};
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  sigset_t saved_;
};

TEST_F(SignalQueueTest, KillToSelfIsQueuedNotFatal) {
  for (int sig : {SIGINT, SIGTERM}) {
    auto q = SignalQueue::Subscribe();
    ASSERT_TRUE(q.ok()) << q.error().text();
    EXPECT_FALSE(readable(q.value().fd()));
    ASSERT_EQ(::kill(::getpid(), sig), 0);
    EXPECT_TRUE(readable(q.value().fd())) << sig;
    EXPECT_TRUE(q.value().Take());
    EXPECT_FALSE(q.value().Take());
  }
}

TEST_F(SignalQueueTest, HoldsOneNotification) {
  auto q = SignalQueue::Subscribe();
  ASSERT_TRUE(q.ok()) << q.error().text();
  for (int i = 0; i < 3; ++i) ::kill(::getpid(), SIGINT);
  ::kill(::getpid(), SIGTERM);
  EXPECT_TRUE(q.value().Take());
  EXPECT_FALSE(readable(q.value().fd()));
  EXPECT_FALSE(q.value().Take());
}

TEST_F(SignalQueueTest, WaitReportsSignalBeforeAPendingTick) {
  auto q = SignalQueue::Subscribe();
  auto t = PeriodicTimer::Start(milliseconds(20));
  ASSERT_TRUE(q.ok() && t.ok());
  std::this_thread::sleep_for(milliseconds(50));  // a tick is now due too
  ::kill(::getpid(), SIGTERM);
  auto w = WaitForTickOrSignal(t.value(), q.value());
  ASSERT_TRUE(w.ok()) << w.error().text();
  EXPECT_EQ(w.value(), Wake::kSignal);
  // The tick is still there for a later wait; the signal was taken.
  EXPECT_TRUE(readable(t.value().fd()));
  EXPECT_FALSE(readable(q.value().fd()));
}

TEST_F(SignalQueueTest, SignalFromAnotherThreadEndsAWait) {
  auto q = SignalQueue::Subscribe();
  auto t = PeriodicTimer::Start(std::chrono::seconds(60));
  ASSERT_TRUE(q.ok() && t.ok());
  std::thread sender([] {
    std::this_thread::sleep_for(milliseconds(30));
    ::kill(::getpid(), SIGINT);
  });
  auto w = WaitForTickOrSignal(t.value(), q.value());
  sender.join();
  ASSERT_TRUE(w.ok()) << w.error().text();
  EXPECT_EQ(w.value(), Wake::kSignal);
}

TEST(PeriodicTimer, TicksAreNeverEarly) {
  const auto start = Clock::now();
  auto t = PeriodicTimer::Start(milliseconds(40));
  ASSERT_TRUE(t.ok()) << t.error().text();
  EXPECT_FALSE(t.value().TakeTick());
  for (int k = 1; k <= 3; ++k) {
    pollfd p{t.value().fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    ASSERT_TRUE(t.value().TakeTick());
    EXPECT_GE(Clock::now() - start, milliseconds(40 * k)) << k;
  }
}

// A caller busy for several periods finds one tick, not a backlog, and the
// next one falls due on the original schedule rather than a period after
// the late read.
TEST(PeriodicTimer, CoalescesMissedTicksAndKeepsTheSchedule) {
  const milliseconds period(200);
  const auto start = Clock::now();
  auto t = PeriodicTimer::Start(period);
  ASSERT_TRUE(t.ok()) << t.error().text();
  std::this_thread::sleep_for(milliseconds(560));  // ticks at 200 and 400 missed

  EXPECT_TRUE(t.value().TakeTick());
  EXPECT_FALSE(readable(t.value().fd()));
  EXPECT_FALSE(t.value().TakeTick());

  pollfd p{t.value().fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  const auto third = Clock::now() - start;
  EXPECT_TRUE(t.value().TakeTick());
  EXPECT_GE(third, milliseconds(600));
  // A schedule restarted at the late read would not tick before 760 ms.
  EXPECT_LT(third, milliseconds(740));
}

}  // namespace
}  // namespace tovrenna

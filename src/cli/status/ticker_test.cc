#include "cli/status/ticker.h"

#include <atomic>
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

// Waits up to `timeout` for the timer's next tick and takes it.
bool waitForTick(PeriodicTimer& t, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!t.TakeTick()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// A subscription lasts for good (a blocked mask, or a handler); the fixture
// drains what a test left waiting and restores the mask and the handlers so
// later tests in this process see the usual defaults.
class SignalQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pthread_sigmask(SIG_BLOCK, nullptr, &mask_);
    sigaction(SIGINT, nullptr, &int_);
    sigaction(SIGTERM, nullptr, &term_);
  }
  void TearDown() override {
    if (auto q = SignalQueue::Subscribe(); q.ok()) {
      while (q.value().Take()) {
      }
    }
    sigaction(SIGINT, &int_, nullptr);
    sigaction(SIGTERM, &term_, nullptr);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  sigset_t mask_;
  struct sigaction int_, term_;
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
  // More than one read's worth, wherever the queue keeps them.
  for (int i = 0; i < 300; ++i) ::kill(::getpid(), SIGINT);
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
  // The signal was taken; the tick is still there for a later wait.
  EXPECT_FALSE(readable(q.value().fd()));
  EXPECT_TRUE(t.value().TakeTick());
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

TEST_F(SignalQueueTest, WaitReturnsTicksOnTheScheduleAndMissedOnesAsOne) {
  auto q = SignalQueue::Subscribe();
  const auto start = Clock::now();
  auto t = PeriodicTimer::Start(milliseconds(30));
  ASSERT_TRUE(q.ok() && t.ok());
  auto waitTick = [&] {
    auto w = WaitForTickOrSignal(t.value(), q.value());
    return w.ok() && w.value() == Wake::kTick;
  };
  for (int k = 1; k <= 3; ++k) {
    ASSERT_TRUE(waitTick()) << k;
    EXPECT_GE(Clock::now() - start, milliseconds(30 * k)) << k;
  }
  std::this_thread::sleep_until(start + milliseconds(200));  // 120 to 180 missed
  ASSERT_TRUE(waitTick());
  ASSERT_TRUE(waitTick());
  EXPECT_GE(Clock::now() - start, milliseconds(210));
}

// The system may hand a signal to any thread that does not block it: with
// the main flow blocking both, it goes to a helper thread (or stays pending
// for the process), and must still reach the queue.
TEST_F(SignalQueueTest, SignalTakenByAHelperThreadIsQueued) {
  auto q = SignalQueue::Subscribe();
  ASSERT_TRUE(q.ok()) << q.error().text();
  std::atomic<bool> stop{false};
  std::thread helper([&stop] {
    while (!stop) std::this_thread::sleep_for(milliseconds(1));
  });
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &both, nullptr);
  for (int sig : {SIGTERM, SIGINT}) {
    ASSERT_EQ(::kill(::getpid(), sig), 0);
    pollfd p{q.value().fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 5000), 1) << sig;
    EXPECT_TRUE(q.value().Take()) << sig;
  }
  stop = true;
  helper.join();
}

TEST(PeriodicTimer, TicksAreNeverEarly) {
  const auto start = Clock::now();
  auto t = PeriodicTimer::Start(milliseconds(40));
  ASSERT_TRUE(t.ok()) << t.error().text();
  EXPECT_FALSE(t.value().TakeTick());
  for (int k = 1; k <= 3; ++k) {
    ASSERT_TRUE(waitForTick(t.value(), milliseconds(5000)));
    EXPECT_GE(Clock::now() - start, milliseconds(40 * k)) << k;
  }
}

// A caller busy for several periods finds one tick, not a backlog, and the
// next one falls due on the original schedule rather than a period after
// the late read.
TEST(PeriodicTimer, CoalescesMissedTicksAndKeepsTheSchedule) {
  // The tick after a late read comes at 600 ms on the fixed schedule, and
  // not before 760 ms on one restarted at the read. A loaded machine wakes
  // the test late, never early: the lower bound holds in every attempt,
  // the upper one needs one attempt of a few that was woken in time.
  const milliseconds period(200);
  bool on_schedule = false;
  for (int attempt = 0; attempt < 5 && !on_schedule; ++attempt) {
    const auto start = Clock::now();
    auto t = PeriodicTimer::Start(period);
    ASSERT_TRUE(t.ok()) << t.error().text();
    std::this_thread::sleep_for(milliseconds(560));  // ticks at 200 and 400 missed
    const auto read = Clock::now() - start;
    EXPECT_TRUE(t.value().TakeTick());
    EXPECT_FALSE(t.value().TakeTick());

    ASSERT_TRUE(waitForTick(t.value(), milliseconds(5000)));
    const auto third = Clock::now() - start;
    EXPECT_GE(third, milliseconds(600));
    on_schedule = read < milliseconds(600) && third < milliseconds(740);
  }
  EXPECT_TRUE(on_schedule) << "no attempt saw the tick of the fixed schedule";
}

}  // namespace
}  // namespace tovrenna

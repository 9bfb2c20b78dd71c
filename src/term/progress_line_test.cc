#include "term/progress_line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

using std::chrono::milliseconds;
using Clock = TransferProgress::Clock;

// A progress line drawn into a pipe, with the time given by the test.
class ProgressLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0);
  }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // What was drawn since the last call.
  std::string Drawn() {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  int fd() const { return fds_[1]; }

  const Clock::time_point t0_ = Clock::now();
  int fds_[2] = {-1, -1};
};

TEST_F(ProgressLineTest, NothingForAReplyWithinTheSecond) {
  ProgressLine p(fd());
  p.Begin(t0_);
  EXPECT_EQ(p.Update(0, 0, t0_), 1000);
  EXPECT_EQ(p.Update(5000, 9000, t0_ + milliseconds(999)), 1);
  p.End();
  EXPECT_FALSE(p.shown());
  EXPECT_EQ(Drawn(), "");
}

TEST_F(ProgressLineTest, ShownAfterASecondAtMostTenTimesASecondThenErased) {
  ProgressLine p(fd());
  p.Begin(t0_);
  EXPECT_EQ(p.Update(1 << 20, 4 << 20, t0_ + milliseconds(1000)), 100);
  // The rate over the second since the start; the width of a pipe is
  // unknown, so the line gets 79 columns.
  const std::string first = "\rreceiving reply: 1.0 MiB of 4.0 MiB (25%) at 1.0 MiB/s\r";
  EXPECT_EQ(Drawn(), first);
  EXPECT_TRUE(p.shown());
  // Within the 100 ms nothing is drawn, however many bytes come.
  EXPECT_EQ(p.Update(2 << 20, 4 << 20, t0_ + milliseconds(1040)), 60);
  EXPECT_EQ(p.Update(3 << 20, 4 << 20, t0_ + milliseconds(1099)), 1);
  EXPECT_EQ(Drawn(), "");
  EXPECT_EQ(p.Update(3 << 20, 4 << 20, t0_ + milliseconds(1100)), 100);
  // 2 MiB in the 0.1 s since the last drawing; the window reaches back to
  // the start: 3 MiB in 1.1 s.
  EXPECT_EQ(Drawn(), "\rreceiving reply: 3.0 MiB of 4.0 MiB (75%) at 2.7 MiB/s\r");
  p.End();
  EXPECT_FALSE(p.shown());
  // Erased with as many spaces as the line took.
  EXPECT_EQ(Drawn(), "\r" + std::string(first.size() - 2, ' ') + "\r");
  p.End();
  EXPECT_EQ(Drawn(), "");
}

TEST_F(ProgressLineTest, TheRateIsThatOfTheLastSeconds) {
  ProgressLine p(fd());
  p.Begin(t0_);
  // 10 MiB at once, then a trickle: after five seconds of drawings the
  // burst is out of the window.
  uint64_t bytes = 10 << 20;
  for (int ms = 1000; ms <= 6000; ms += 100) {
    bytes += 1024;  // 10 KiB/s
    p.Update(bytes, 0, t0_ + milliseconds(ms));
  }
  const std::string last = Drawn();
  const std::string tail = last.substr(last.rfind("\rreceiving"));
  EXPECT_NE(tail.find(" at 10.0 KiB/s"), std::string::npos) << tail;
  p.End();
}

TEST_F(ProgressLineTest, EachTransferStartsAfresh) {
  ProgressLine p(fd());
  p.Begin(t0_);
  p.Update(100, 0, t0_ + milliseconds(1500));
  EXPECT_TRUE(p.shown());
  // A redirect's next hop: the line of the first is gone, and the second
  // waits its own second.
  p.Begin(t0_ + milliseconds(1600));
  EXPECT_FALSE(p.shown());
  Drawn();
  p.Update(100, 0, t0_ + milliseconds(2000));
  EXPECT_EQ(Drawn(), "");
  EXPECT_FALSE(p.shown());
}

TEST_F(ProgressLineTest, TheInterruptHandlerIsThereOnlyWhileShown) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &before), 0);
  ASSERT_EQ(before.sa_handler, SIG_DFL);
  {
    ProgressLine p(fd());
    p.Begin(t0_);
    p.Update(1, 0, t0_ + milliseconds(1000));
    struct sigaction during {};
    ::sigaction(SIGINT, nullptr, &during);
    EXPECT_NE(during.sa_handler, SIG_DFL);
  }  // destroyed while shown: erased and put back
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  EXPECT_EQ(Drawn().back(), '\r');
}

TEST_F(ProgressLineTest, InterruptErasesTheLineAndEndsByTheSignal) {
  // In a child, so that the signal's default action can end it.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ProgressLine p(fd());
    p.Begin(t0_);
    p.Update(1, 0, t0_ + milliseconds(1000));
    ::raise(SIGINT);
    ::_exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  const std::string line = "\rreceiving reply: 1 B at 1 B/s\r";
  EXPECT_EQ(Drawn(), line + "\r" + std::string(line.size() - 2, ' ') + "\r");
}

}  // namespace
}  // namespace tovrenna

// What becomes of a result on its way out: closed standard streams, a
// non-blocking pipe read late, a descriptor that refuses writes, and
// running out of memory while the reply is read or written.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "fake_node.h"
#include "sanitizers.h"

namespace tovrenna {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::vector<std::string> Args(const FakeNode& node, std::vector<std::string> rest) {
  rest.insert(rest.begin(), {"--rpc", node.url()});
  return rest;
}

// A getblock reply whose result holds `n` distinct strings of about 100
// bytes, and the program's output for it. Above a few thousand items the
// array is written by two threads.
struct LargeBlock {
  std::string reply;
  std::string printed;
};
LargeBlock MakeLargeBlock(size_t n) {
  LargeBlock b;
  b.reply = R"({"error":null,"result":{"tx":[)";
  b.printed = "{\n  \"tx\": [\n";
  char index[16];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(index, sizeof index, "%08zu", i);
    std::string item = "\"" + std::string(92, 'a' + static_cast<char>(i % 26)) + index + "\"";
    if (i != 0) {
      b.reply += ',';
      b.printed += ",\n";
    }
    b.reply += item;
    b.printed += "    " + item;
  }
  b.reply += "]}}";
  b.printed += "\n  ]\n}\n";
  return b;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST(Output, ClosedStandardStreamsNeverReachTheNode) {
  // A closed descriptor would lend its number to a socket of the call (with
  // all three closed, the one to the node), and what is printed on it would
  // be sent there.
  const struct {
    const char* name;
    bool close_in, close_out, close_err;
    const char* reply;
    int exit_code;
  } cases[] = {
      {"stdout closed, a result", false, true, false, R"({"result":"abc","error":null})", 0},
      {"stderr closed, an error", false, false, true, R"({"result":null,"error":{"code":-5,"message":"boom"}})", 1},
      {"all closed, a result", true, true, true, R"({"result":{"a":[1,2]},"error":null})", 0},
      {"all closed, an error", true, true, true, R"({"result":null,"error":"boom"})", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeNode node;
    ASSERT_TRUE(node.Start());
    node.Enqueue(FakeResponse::Json(c.reply));
    CliStreams streams;
    streams.close_in = c.close_in;
    if (c.close_out) streams.out = CliStreams::kClosed;
    if (c.close_err) streams.err = CliStreams::kClosed;
    CliResult r = RunCli(Args(node, {"getblock", "h"}), {}, seconds(30), streams);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");  // also no complaint about the closed stream
    EXPECT_EQ(node.RequestCount(), 1u);
    ASSERT_TRUE(node.WaitForClosedConnections(1, seconds(10)));
    EXPECT_EQ(node.StrayBytes(), "");
  }
}

TEST(Output, ClosedStandardStreamsAreOpenedOnDevNull) {
  // The dashboard keeps running, so its descriptors can be looked at once
  // its calls have opened their sockets.
  FakeNode node;
  ASSERT_TRUE(node.Start());
  CliStreams streams;
  streams.close_in = true;
  streams.out = CliStreams::kClosed;
  streams.err = CliStreams::kClosed;
  auto p = CliProcess::Spawn(Args(node, {"status"}), {}, streams);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(node.WaitForRequests(2, seconds(10)));
  for (int fd = 0; fd <= 2; ++fd) {
    std::string link = "/proc/" + std::to_string(p->pid()) + "/fd/" + std::to_string(fd);
    char target[256] = {};
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    EXPECT_EQ(std::string(target, n > 0 ? static_cast<size_t>(n) : 0), "/dev/null") << "descriptor " << fd;
  }
  ASSERT_TRUE(p->Signal(SIGINT));
  CliResult r = p->Wait(seconds(10));
  EXPECT_EQ(r.exit_code, 0);
}

TEST(Output, NonBlockingPipeReadLateGetsEveryByte) {
  // The parent reads a second late: every write meets a full pipe first.
  const LargeBlock block = MakeLargeBlock(60000);  // about 6 MB printed
  FakeNode node;
  ASSERT_TRUE(node.Start());
  node.Enqueue(FakeResponse::Json(block.reply));
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  Descriptor read_end(fds[0]);
  Descriptor write_end(fds[1]);
  CliStreams streams;
  streams.out = write_end.get();
  auto p = CliProcess::Spawn(Args(node, {"getblock", "h"}), {}, streams);
  ASSERT_NE(p, nullptr);
  write_end.Close();
  std::this_thread::sleep_for(seconds(1));

  // The read end is a file description of its own: it may block.
  ASSERT_EQ(::fcntl(read_end.get(), F_SETFL, 0), 0);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(read_end.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GE(n, 0) << std::strerror(errno);
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  CliResult r = p->Wait(seconds(30));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(out.size(), block.printed.size());
  EXPECT_TRUE(out == block.printed) << "the output differs from the result";
}

TEST(Output, FailedWriteOfAResultFailsTheCommand) {
  const LargeBlock block = MakeLargeBlock(20000);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string reply;  // empty: no node is contacted
  } cases[] = {
      {"getinfo", {"getinfo"}, R"({"result":{"blocks":7,"chain":"main"},"error":null})"},
      {"a null result", {"getblock", "h"}, R"({"result":null,"error":null})"},
      {"a large result", {"getblock", "h"}, block.reply},
      {"getblockcount", {"getblockcount"}, R"({"result":{"blocks":123456},"error":null})"},
      {"genkey", {"genkey"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeNode node;
    ASSERT_TRUE(node.Start());
    if (!c.reply.empty()) node.Enqueue(FakeResponse::Json(c.reply));
    Descriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_GE(full.get(), 0);
    CliStreams streams;
    streams.out = full.get();
    CliResult r = RunCli(Args(node, c.args), {}, seconds(30), streams);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "error: write standard output: No space left on device\n");
    EXPECT_EQ(node.RequestCount(), c.reply.empty() ? 0u : 1u);
  }
}

TEST(Output, DashboardIgnoresFailedWritesOfItsLines) {
  FakeNode node;
  ASSERT_TRUE(node.Start());
  Descriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_GE(full.get(), 0);
  CliStreams streams;
  streams.out = full.get();
  auto p = CliProcess::Spawn(Args(node, {"status"}), {}, streams);
  ASSERT_NE(p, nullptr);
  // One refresh is two calls; after it the first line has been written.
  ASSERT_TRUE(node.WaitForRequests(2, seconds(10)));
  std::this_thread::sleep_for(milliseconds(200));
  ASSERT_TRUE(p->Signal(SIGINT));
  CliResult r = p->Wait(seconds(10));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

TEST(Output, RunningOutOfMemoryIsReported) {
  if (kAddressSanitizer || kThreadSanitizer) {
    GTEST_SKIP() << "a sanitizer reserves more address space than any limit leaves";
  }
  // The program alone takes about 23 MiB of address space. From there to
  // enough for everything, the limit is met while the body arrives, on the
  // main thread or on a helper thread while the tree is made, or not at
  // all. Each run must end with the whole result or with the message.
  const LargeBlock block = MakeLargeBlock(100000);  // about 10 MB each way
  FakeNode node;
  ASSERT_TRUE(node.Start());
  node.SetDefault(FakeResponse::Json(block.reply));
  size_t reported = 0;
  for (size_t mib = 28; mib <= 52; mib += 2) {
    SCOPED_TRACE("limit " + std::to_string(mib) + " MiB");
    CliStreams streams;
    streams.address_space_limit = mib << 20;
    CliResult r = RunCli(Args(node, {"getblock", "h"}), {}, seconds(60), streams);
    EXPECT_EQ(r.term_signal, 0);
    if (r.exit_code == 0) {
      EXPECT_TRUE(r.out == block.printed) << "the output differs from the result";
      EXPECT_EQ(r.err, "");
    } else {
      // libcurl reports its own failed allocations as an error of the call.
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_THAT(r.err, testing::MatchesRegex("error: (HTTP POST to .*: )?[Oo]ut of memory\n"));
      ++reported;
    }
  }
  EXPECT_GT(reported, 0u);

  // A length too large to reserve fails at once.
  FakeResponse huge = FakeResponse::Json(R"({"result":null})");
  huge.headers.push_back({"Content-Length", std::to_string(size_t{200} << 20)});
  node.Enqueue(huge);
  CliStreams streams;
  streams.address_space_limit = size_t{128} << 20;
  CliResult r = RunCli(Args(node, {"getblock", "h"}), {}, seconds(60), streams);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: out of memory\n");
}

}  // namespace
}  // namespace tovrenna

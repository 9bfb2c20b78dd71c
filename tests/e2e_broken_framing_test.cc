// A node that breaks the framing right after a whole reply, or one byte
// before its end: the verdict must be the same on every run, at every size
// and on any number of processors.
#include <sched.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runner.h"
#include "fake_node.h"
#include "hostile_node.h"

namespace tovrenna {
namespace {

// The processor sets a run is tried on: the first of the test's own, the
// first two, and all of them ("" for the last).
std::vector<std::string> ProcessorSets() {
  cpu_set_t set;
  std::vector<int> own;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) own.push_back(cpu);
    }
  }
  if (own.empty()) return {""};
  std::vector<std::string> sets = {std::to_string(own[0])};
  if (own.size() >= 2) sets.push_back(std::to_string(own[0]) + "," + std::to_string(own[1]));
  if (own.size() >= 3) sets.push_back("");
  return sets;
}

// A reply of exactly `size` bytes whose result is an array of strings, and
// what the client prints for it.
std::pair<std::string, std::string> ArrayReply(size_t size) {
  std::string body = R"({"error":null,"id":1,"result":[)";
  std::string printed = "[\n";
  const std::string item = "0123456789abcdef0123456789abcdef";
  while (body.size() + 2 * (item.size() + 3) + 2 < size) {
    body += '"' + item + "\",";
    printed += "  \"" + item + "\",\n";
  }
  const std::string last(size - body.size() - 4, 'e');
  body += '"' + last + "\"]}";
  printed += "  \"" + last + "\"\n]\n";
  return {body, printed};
}

// A node that breaks the framing right after a whole reply: the bytes that
// came hold the value, so it is the outcome, on every run, at every size and
// on any number of processors; one byte short, the break is.
class BrokenFraming : public ::testing::TestWithParam<size_t> {};

TEST_P(BrokenFraming, WholeValueBeforeItIsTheOutcome) {
  constexpr size_t kMiB = size_t{1} << 20;
  const size_t size = GetParam();
  auto chunked = [](const std::string& body) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
           std::string(size) + body + "\r\n";  // no last chunk
  };
  {
    const auto [body, printed] = ArrayReply(size);
    ASSERT_EQ(body.size(), size);
    const std::string cut = body.substr(0, size - 1);
    std::vector<std::tuple<const char*, FakeResponse, FakeResponse>> framings = {
        {"close under a longer Content-Length", FakeResponse::Raw(Head(size + 100) + body),
         FakeResponse::Raw(Head(size + 100) + cut)},
        {"close before the last chunk", FakeResponse::Raw(chunked(body)), FakeResponse::Raw(chunked(cut))},
    };
    // A reset also throws away what the node's socket had not sent yet, so
    // only a reply that leaves in one segment is sure to have come whole.
    if (size < 1000) {
      framings.emplace_back("reset under a longer Content-Length", FakeResponse::ResetAfter(Head(size + 100) + body),
                            FakeResponse::ResetAfter(Head(size + 100) + cut));
    }
    for (const std::string& cpus : ProcessorSets()) {
      CliStreams streams;
      streams.cpus = cpus;
      for (const auto& [name, whole, short_one] : framings) {
        for (int run = 0; run < (size < 40 * kMiB ? 3 : 2); ++run) {
          SCOPED_TRACE(std::to_string(size) + " bytes, " + name + ", processors '" + cpus + "', run " +
                       std::to_string(run));
          FakeNode node;
          ASSERT_TRUE(node.Start()) << node.error();
          CliResult r = RunOnce(node, whole, "getpeerinfo", streams);
          ExpectCleanEnd(r);
          EXPECT_EQ(r.exit_code, 0) << r.err;
          EXPECT_EQ(r.err, "");
          EXPECT_TRUE(r.out == printed) << r.out.size() << " bytes printed, " << printed.size() << " expected";
          if (run == 0) ExpectErrorLine(RunOnce(node, short_one, "getpeerinfo", streams),
                                        "decode response (status 200): ");
        }
      }
    }
  }
}

// Below the size read on a helper thread, at it, and well above it (where
// the tail of the backlog is read apart as well).
INSTANTIATE_TEST_SUITE_P(HostileNode, BrokenFraming,
                         ::testing::Values(size_t{44}, size_t{4} << 20, size_t{40} << 20),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::to_string(info.param) + "Bytes";
                         });

}  // namespace
}  // namespace tovrenna

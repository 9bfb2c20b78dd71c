// What the end-to-end tests against misbehaving nodes share: raw reply
// heads, and the checks every outcome must pass.
#ifndef TOVRENNA_TESTS_HOSTILE_NODE_H_
#define TOVRENNA_TESTS_HOSTILE_NODE_H_

#include <chrono>
#include <string>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "fake_node.h"

namespace tovrenna {

// Status line and headers of a JSON reply; the body's length is given only
// when `length` is not negative, otherwise the body ends when the server
// closes.
inline std::string Head(long length = -1, int status = 200) {
  std::string h = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Unauthorized") +
                  "\r\nContent-Type: application/json\r\n";
  if (length >= 0) h += "Content-Length: " + std::to_string(length) + "\r\n";
  return h + "\r\n";
}

// No crash, no sanitizer report, no runaway: what every case must show.
inline void ExpectCleanEnd(const CliResult& r) {
  EXPECT_FALSE(r.timed_out) << "the client hung";
  EXPECT_EQ(r.term_signal, 0) << "the client died of a signal";
  EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("Sanitizer")));
  EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("runtime error")));
}

// A one-line error report: "error: " + `prefix`, a cause, one line feed.
inline void ExpectErrorLine(const CliResult& r, const std::string& prefix) {
  ExpectCleanEnd(r);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::StartsWith("error: " + prefix));
  EXPECT_THAT(r.err, ::testing::EndsWith("\n"));
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_GT(r.err.size(), ("error: " + prefix + "\n").size()) << "no cause given: " << r.err;
}

// One call of `command` against `node`, which answers it with `response`.
inline CliResult RunOnce(FakeNode& node, FakeResponse response, const std::string& command = "getmininginfo",
                         const CliStreams& streams = {}) {
  node.SetDefault(std::move(response));
  return RunCli({"--rpc", node.url(), command}, {}, std::chrono::seconds(60), streams);
}

}  // namespace tovrenna

#endif  // TOVRENNA_TESTS_HOSTILE_NODE_H_

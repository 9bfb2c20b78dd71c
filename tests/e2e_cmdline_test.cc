// The process list does not show the password: once the options are read,
// /proc/PID/cmdline of a running `status` holds neither the --rpc-pass
// value nor the password of the --rpc URL, while the node still gets the
// credentials as given.
#include <openssl/evp.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runner.h"
#include "fake_node.h"

namespace tovrenna {
namespace {

using std::chrono::seconds;

std::string Base64(const std::string& s) {
  std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::vector<std::string> Cmdline(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t at = 0; at < raw.size();) {
    const size_t end = raw.find('\0', at);
    args.push_back(raw.substr(at, end - at));
    at = end == std::string::npos ? raw.size() : end + 1;
  }
  return args;
}

TEST(ProcessList, ShowsNoPasswordWhileStatusRuns) {
  // One node per case, so that no late request of the case before counts;
  // each listens on the port of the first, which the URLs name.
  auto node = std::make_unique<FakeNode>();
  ASSERT_TRUE(node->Start()) << node->error();
  const uint16_t port = node->port();
  const std::string url = node->url();
  const std::string host = url.substr(7);  // 127.0.0.1:port
  struct Case {
    const char* name;
    std::vector<std::string> args;  // before "status"
    std::vector<std::string> shown;
    std::string credentials;  // user:pass the node must get
  } cases[] = {
      {"--rpc-pass, separate", {"--rpc", url, "--rpc-user", "alice", "--rpc-pass", "S3cr3t"},
       {"--rpc", url, "--rpc-user", "alice", "--rpc-pass", "******"}, "alice:S3cr3t"},
      {"-rpc-pass, separate", {"--rpc", url, "-rpc-user", "alice", "-rpc-pass", "S3cr3t"},
       {"--rpc", url, "-rpc-user", "alice", "-rpc-pass", "******"}, "alice:S3cr3t"},
      {"--rpc-pass=", {"--rpc=" + url, "--rpc-user=alice", "--rpc-pass=S3cr3t"},
       {"--rpc=" + url, "--rpc-user=alice", "--rpc-pass=******"}, "alice:S3cr3t"},
      {"-rpc-pass=, twice", {"-rpc", url, "-rpc-user=alice", "-rpc-pass=first", "-rpc-pass=S3cr3t"},
       {"-rpc", url, "-rpc-user=alice", "-rpc-pass=*****", "-rpc-pass=******"}, "alice:S3cr3t"},
      {"in the URL", {"--rpc", "http://alice:S3cr3t@" + host + "/"},
       {"--rpc", "http://alice:******@" + host + "/"}, "alice:S3cr3t"},
      {"in the URL, after =", {"-rpc=http://bob:S3cr3t@" + host}, {"-rpc=http://bob:******@" + host},
       "bob:S3cr3t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node.reset();
    node = std::make_unique<FakeNode>("127.0.0.1", port);
    ASSERT_TRUE(node->Start()) << node->error();
    node->SetDefault(FakeResponse::Json(R"({"result":[]})"));
    std::vector<std::string> args = c.args;
    args.push_back("status");
    auto p = CliProcess::Spawn(args);
    ASSERT_TRUE(p);
    // The first request comes after the options were read.
    ASSERT_TRUE(node->WaitForRequests(1, std::chrono::milliseconds(30000)));
    std::vector<std::string> want = {CliPath()};
    want.insert(want.end(), c.shown.begin(), c.shown.end());
    want.push_back("status");
    const std::vector<std::string> shown = Cmdline(p->pid());
    EXPECT_EQ(shown, want);
    for (const std::string& a : shown) {
      EXPECT_EQ(a.find("S3cr3t"), std::string::npos) << a;
      EXPECT_EQ(a.find("first"), std::string::npos) << a;
    }
    const RecordedRequest r = node->Requests()[0];
    EXPECT_EQ(r.Header("Authorization").value_or(""), "Basic " + Base64(c.credentials));
    p->Signal(SIGTERM);
    const CliResult done = p->Wait(std::chrono::milliseconds(30000));
    EXPECT_EQ(done.exit_code, 0) << done.err;
    EXPECT_EQ(done.err, "");
  }
}

}  // namespace
}  // namespace tovrenna

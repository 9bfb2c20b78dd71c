// The client against the stand-in node: every command on a running
// tovrenna-devnode, the dashboard following its simulation from syncing to
// mining, credentials, and the node's own start and stop.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runner.h"
#include "json/reader.h"
#include "sanitizers.h"

// Each test starts its own node process, learns the node's port from the first line it prints, and
// runs the client binary against that URL. Devnode owns the child process and its output pipe,
// while Ok runs one client command and passes its output to Outputs for parsing. The node's
// constructor reports no error, so a test must check that url() is not empty before using it. The
// tests skip themselves when no node binary was configured.
extern char** environ;

namespace tovrenna {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A tovrenna-devnode child on an ephemeral loopback port.
class Devnode {
 public:
  // On failure the object is still built, with url_ left empty. The caller's args go after the
  // defaults, so a test that passes its own "--port" relies on the later option taking effect.
  explicit Devnode(std::vector<std::string> args, std::vector<std::string> env = {}) {
#ifdef TOVRENNA_DEVNODE_PATH
    int out[2];
    // O_CLOEXEC closes both pipe ends in the child at exec. The copy that adddup2 places on
    // descriptor 1 does not carry the flag, so only the child's standard output stays connected.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> argv_s = {TOVRENNA_DEVNODE_PATH, "--listen", "127.0.0.1", "--port", "0"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings inside argv_s, which must not change from here until the
    // spawn.
    for (std::string& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // The child gets these entries plus the sanitizer settings and nothing else, so other
    // variables in the tester's environment cannot alter the node's behaviour.
    for (std::string& s : env) envp.push_back(s.data());
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      for (std::string_view name : kSanitizerVariables) {
        // The '=' must come right after the name, so a name AB matches "AB=1" but not "ABC=1". The
        // size test comes first to keep the index within the view.
        if (v.size() > name.size() && v.starts_with(name) && v[name.size()] == '=') envp.push_back(*e);
      }
    }
    envp.push_back(nullptr);
    // posix_spawn returns an error number and leaves the pid unspecified on failure. Resetting it
    // to -1 keeps the loop below and the destructor from acting on it.
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // While the parent held the write end, read would never report end of file, and a node that
    // died early would cost the full 30 seconds.
    close(out[1]);
    out_fd_ = out[0];
    // The first line names the port.
    std::string line;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (pid_ > 0 && line.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{out_fd_, POLLIN, 0};
      // Waiting in slices of 100 ms lets the loop recheck its deadline. Timeouts and interrupted
      // calls both simply go round again.
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t n = read(out_fd_, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    first_line_ = line.substr(0, line.find('\n'));
    const std::string prefix = "listening on 127.0.0.1:";
    if (first_line_.starts_with(prefix)) url_ = "http://127.0.0.1:" + first_line_.substr(prefix.size());
#else
    (void)args;
    (void)env;
#endif
  }
  ~Devnode() {
    // A pid that has been waited for may already belong to another process, so only an unreaped
    // child is killed. SIGKILL cannot be caught, so the wait that follows ends.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
  }

  pid_t pid() const { return pid_; }
  const std::string& url() const { return url_; }
  const std::string& first_line() const { return first_line_; }

  // The exit status once the node has ended by itself within `timeout`;
  // -1 when it is still running or was ended by a signal.
  int WaitExit(milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Recorded for both kinds of ending, before the status is judged, because the pid is no
        // longer ours either way.
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(20000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool reaped_ = false;
  std::string first_line_;
  std::string url_;
};

#ifndef TOVRENNA_DEVNODE_PATH
// GTEST_SKIP returns from the function it stands in, so this has to be a macro placed directly in
// the test body.
#define SKIP_WITHOUT_DEVNODE() GTEST_SKIP() << "built without tovrenna-devnode"
#else
#define SKIP_WITHOUT_DEVNODE() (void)0
#endif

// Parsed output of one command; deques keep what the values point into.
class Outputs {
 public:
  // Appending to a deque leaves references to its existing elements valid, so results of earlier
  // calls can be used alongside later ones for as long as this object lives.
  const JsonValue& Parse(const std::string& text) {
    texts_.push_back(text);
    arenas_.emplace_back();
    size_t used = 0;
    Result<JsonValue> v = ReadJsonValue(texts_.back(), &arenas_.back(), &used);
    EXPECT_TRUE(v.ok()) << text;
    // `used` is the number of bytes the value took: for "{}\n" it is 2, leaving just the line
    // feed.
    EXPECT_EQ(texts_.back().substr(used), "\n") << "one line feed after the value: " << text;
    // After a parse failure a default value is stored, so the caller still receives a valid
    // reference.
    values_.push_back(v.ok() ? v.value() : JsonValue());
    return values_.back();
  }

 private:
  std::deque<std::string> texts_;
  std::deque<JsonArena> arenas_;
  std::deque<JsonValue> values_;
};

// A null or non-string value becomes a marker text, so a missing field shows up as a failed
// comparison instead of a crash.
std::string Str(const JsonValue* v) { return v && v->is_string() ? std::string(v->str()) : "<not a string>"; }
std::string Str(const JsonLookup& v) { return Str(v.get()); }

// Runs the client against `url`, expecting success and JSON output.
const JsonValue& Ok(Outputs& o, const std::string& url, std::vector<std::string> args) {
  std::vector<std::string> all = {"--rpc", url};
  all.insert(all.end(), args.begin(), args.end());
  CliResult r = RunCli(all);
  // args must hold at least the command word, since args[0] labels the failures.
  EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.err;
  EXPECT_EQ(r.err, "") << args[0];
  return o.Parse(r.out);
}

// The label must include its padding spaces. If it is missing the result is empty, which the
// caller's length check catches.
std::string GenKeyAddress(const std::string& label) {
  CliResult r = RunCli({"genkey"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  size_t at = r.out.find(label);
  if (at == std::string::npos) return "";
  at += label.size();
  return r.out.substr(at, r.out.find('\n', at) - at);
}

TEST(E2eDevnode, EveryCommandWorksAgainstTheNode) {
  SKIP_WITHOUT_DEVNODE();
  // Caught up at once, so that the block template is offered too.
  Devnode node({"--start-height", "140", "--peer-height", "150", "--sync-rate", "1000", "--block-interval", "0.5"});
  ASSERT_FALSE(node.url().empty()) << node.first_line();
  const std::string& url = node.url();
  Outputs o;

  const JsonValue& info = Ok(o, url, {"getinfo"});
  ASSERT_TRUE(info.is_object());
  ASSERT_NE(info.Find("blocks"), nullptr);

  CliResult count = RunCli({"--rpc", url, "getblockcount"});
  EXPECT_EQ(count.exit_code, 0) << count.err;
  ASSERT_GE(count.out.size(), 2u);
  // The first non-digit must be the last character: in "152\n" it is at index 3 of 4.
  EXPECT_EQ(count.out.find_first_not_of("0123456789"), count.out.size() - 1) << count.out;
  int height = 0;
  std::from_chars(count.out.data(), count.out.data() + count.out.size(), height);
  // Blocks keep arriving every half second, so the height may already be past 150.
  EXPECT_GE(height, 150);

  std::string hash = Str(&Ok(o, url, {"getblockhash", "1"}));
  EXPECT_EQ(hash.size(), 64u);
  const JsonValue& block = Ok(o, url, {"getblock", hash});
  ASSERT_TRUE(block.is_object());
  EXPECT_EQ(block.Find("height")->number(), 1);
  const JsonValue& coinbase = block.Find("tx")->items()[0];
  std::string txid = Str(coinbase.Find("txid"));
  // This address was paid by block 1, so the address queries below have something to find.
  std::string miner = Str(coinbase.Find("vout")->items()[0].Find("scriptPubKey")->Find("address"));

  std::string raw = Str(&Ok(o, url, {"getrawtransaction", txid}));
  EXPECT_EQ(raw, Str(coinbase.Find("hex")));
  EXPECT_EQ(Str(Ok(o, url, {"getrawtransaction", txid, "1"}).Find("blockhash")), hash);

  std::string sent = Str(&Ok(o, url, {"sendrawtx", "01000000deadbeef"}));
  EXPECT_EQ(sent.size(), 64u);
  EXPECT_GE(Ok(o, url, {"getmempoolinfo"}).Find("size")->number(), 1);

  EXPECT_TRUE(Ok(o, url, {"getaddresstransactions", miner}).is_array());
  EXPECT_LE(Ok(o, url, {"getaddresstransactions", miner, "1"}).items().size(), 1u);
  EXPECT_TRUE(Ok(o, url, {"getaddressbalance", miner}).is_object());
  EXPECT_FALSE(Ok(o, url, {"getaddressutxos", miner}).items().empty());

  const JsonValue& peers = Ok(o, url, {"getpeerinfo"});
  ASSERT_TRUE(peers.is_array());
  ASSERT_FALSE(peers.items().empty());
  EXPECT_TRUE(peers.items()[0].Find("startheight")->is_number());
  const JsonValue& mining = Ok(o, url, {"getmininginfo"});
  EXPECT_TRUE(mining.Find("generate")->boolean());
  EXPECT_GT(mining.Find("hashespersec")->number(), 0);
  EXPECT_TRUE(Ok(o, url, {"getblocktemplate"}).Find("height")->is_number());

  for (const char* label : {"Address (mainnet):    ", "Address (testnet):    "}) {
    std::string address = GenKeyAddress(label);
    ASSERT_EQ(address.size(), 34u) << label;
    EXPECT_TRUE(Ok(o, url, {"validateaddress", address}).Find("isvalid")->boolean()) << address;
    std::string corrupted = address;
    // The replacement always differs from the original and is still a Base58 character, so
    // checking the alphabet alone would not reject the address.
    corrupted[10] = corrupted[10] == '2' ? '3' : '2';
    EXPECT_FALSE(Ok(o, url, {"validateaddress", corrupted}).Find("isvalid")->boolean()) << corrupted;
  }

  // A failure of the node comes back as the client's error message.
  CliResult bad = RunCli({"--rpc", url, "getblockhash", "99999"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "error: RPC error -8: Block height out of range\n");

  EXPECT_EQ(Str(&Ok(o, url, {"stop"})), "Tovrenn devnode stopping");
  EXPECT_EQ(node.WaitExit(milliseconds(10000)), 0);
  CliResult after = RunCli({"--rpc", url, "getblockcount"});
  EXPECT_EQ(after.exit_code, 1);
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(E2eDevnode, DashboardFollowsTheNodeFromSyncingToMining) {
  SKIP_WITHOUT_DEVNODE();
  // About five seconds of catching up, then a block every half second.
  Devnode node({"--start-height", "0", "--peer-height", "300", "--sync-rate", "60", "--block-interval", "0.5"});
  ASSERT_FALSE(node.url().empty()) << node.first_line();
  auto status = CliProcess::Spawn({"--rpc", node.url(), "status"});
  ASSERT_NE(status, nullptr);
  bool mined = status->ReadStdoutUntil(
      [](const std::string& out) { return Count(out, "[mining]") >= 2; }, milliseconds(30000));
  // The signal goes out whether or not the mining lines appeared. `mined` is asserted only after
  // Wait, so that a failure can show the whole output.
  status->Signal(SIGINT);
  CliResult r = status->Wait(milliseconds(10000));
  ASSERT_TRUE(mined) << r.out;
  EXPECT_EQ(r.exit_code, 0);
  // Syncing lines come first, with a bar that fills; then only mining lines.
  size_t first_mining = r.out.find("[mining]");
  std::string syncing = r.out.substr(0, first_mining);
  EXPECT_GE(Count(syncing, "[syncing] block "), 2u) << r.out;
  EXPECT_EQ(Count(r.out.substr(first_mining), "[syncing]"), 0u) << r.out;
  EXPECT_NE(syncing.find("/ 300  ("), std::string::npos) << r.out;
  size_t a = syncing.find("[syncing]"), b = syncing.find("[syncing]", a + 1);
  // Each status line is cut at its carriage return, and the first two syncing lines must differ,
  // which shows that progress is being drawn.
  EXPECT_NE(syncing.substr(a, syncing.find('\r', a) - a), syncing.substr(b, syncing.find('\r', b) - b));
  EXPECT_NE(r.out.find("H/s  peers="), std::string::npos) << r.out;
}

TEST(E2eDevnode, RelayOnlyNodeShowsTheRelayLine) {
  SKIP_WITHOUT_DEVNODE();
  // Start and peer heights are equal and mining is off, so the exact height of 200 can be expected
  // below.
  Devnode node({"--start-height", "200", "--peer-height", "200", "--no-mine"});
  ASSERT_FALSE(node.url().empty()) << node.first_line();
  auto status = CliProcess::Spawn({"--rpc", node.url(), "status"});
  ASSERT_NE(status, nullptr);
  bool relay = status->ReadStdoutUntil(
      [](const std::string& out) { return out.find("(mining disabled)") != std::string::npos; }, milliseconds(10000));
  status->Signal(SIGTERM);
  CliResult r = status->Wait(milliseconds(10000));
  EXPECT_TRUE(relay) << r.out;
  EXPECT_NE(r.out.find("[relay]   height=200  peers="), std::string::npos) << r.out;
}

TEST(E2eDevnode, CredentialsAreRequiredWhenSet) {
  SKIP_WITHOUT_DEVNODE();
  Devnode node({"--start-height", "1000", "--peer-height", "1000"},
               {"TOVRENNA_DEVNODE_USER=alice", "TOVRENNA_DEVNODE_PASS=s3cret"});
  ASSERT_FALSE(node.url().empty()) << node.first_line();
  CliResult none = RunCli({"--rpc", node.url(), "getblockcount"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("HTTP 401"), std::string::npos) << none.err;
  // The password is wrong only in its last character, so a comparison that stops short would let
  // it through.
  CliResult wrong = RunCli({"--rpc", node.url(), "--rpc-user", "alice", "--rpc-pass", "s3cres", "getblockcount"});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(wrong.err.find("HTTP 401"), std::string::npos) << wrong.err;
  // The same credentials now come from the client's environment instead of its options.
  CliResult env = RunCli({"--rpc", node.url(), "getblockcount"},
                         {{"TOVRENNA_RPC_USER", "alice"}, {"TOVRENNA_RPC_PASS", "s3cret"}});
  EXPECT_EQ(env.exit_code, 0) << env.err;
  EXPECT_EQ(env.out, "1000\n");
}

TEST(E2eDevnode, NodeEndsCleanlyOnSigterm) {
  SKIP_WITHOUT_DEVNODE();
  Devnode node({});
  ASSERT_FALSE(node.url().empty()) << node.first_line();
  // A successful request shows that the node is serving before it is signalled.
  ASSERT_EQ(RunCli({"--rpc", node.url(), "getmempoolinfo"}).exit_code, 0);
  kill(node.pid(), SIGTERM);
  // WaitExit gives -1 for a death by signal, so 0 means the node handled SIGTERM and exited by
  // itself.
  EXPECT_EQ(node.WaitExit(milliseconds(10000)), 0);
}

TEST(E2eDevnode, PortInUseIsReported) {
  SKIP_WITHOUT_DEVNODE();
  Devnode node({});
  ASSERT_FALSE(node.url().empty()) << node.first_line();
  std::string port = node.url().substr(node.url().rfind(':') + 1);
  // The first node is still alive and holds the port. The second one's exit closes its pipe, which
  // ends the constructor's wait early.
  Devnode clash({"--port", port});
  EXPECT_TRUE(clash.url().empty()) << clash.first_line();
  EXPECT_EQ(clash.WaitExit(milliseconds(5000)), 1);
}

}  // namespace
}  // namespace tovrenna

// Every command of the table against the fake node: the exact request, the
// credentials, the printed result, each JSON-RPC error form and the
// getblockcount forms.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "fake_node.h"
#include "http/client.h"

namespace tovrenna {
namespace {

using std::chrono::milliseconds;

// Puts the server option in front, because options after the command word belong to the command.
// The caller's words keep their order, so a case may begin with "--".
std::vector<std::string> Args(const FakeNode& node, std::vector<std::string> rest) {
  rest.insert(rest.begin(), {"--rpc", node.url()});
  return rest;
}

// The exact bytes expected on the wire: keys in alphabetical order, no spaces, id 1. `params` is
// pasted in as JSON, so Body("getblockhash", "[7]") ends in "params":[7]}.
std::string Body(std::string_view method, std::string_view params) {
  return R"({"id":1,"jsonrpc":"1.0","method":")" + std::string(method) + R"(","params":)" +
         std::string(params) + "}";
}

// Each row runs the binary once and compares the request byte for byte. The rows fix how arguments
// turn into JSON: "007" is sent as the number 7, and the third word of getrawtransaction means
// false only when it is missing or "0", so even "false" and "" give true. A count for
// getaddresstransactions that is no 64-bit signed integer, such as "1e3" or 9223372036854775808,
// is dropped. Surplus words are ignored, and <, > and & are escaped inside strings.
TEST(Commands, SendTheExactRequestForEveryCommand) {
  const struct {
    std::vector<std::string> args;
    std::string body;
  } cases[] = {
      {{"getinfo"}, Body("getblockchaininfo", "[]")},
      {{"getinfo", "extra"}, Body("getblockchaininfo", "[]")},
      {{"getblockcount"}, Body("getblockchaininfo", "[]")},
      {{"getblockhash", "100"}, Body("getblockhash", "[100]")},
      {{"getblockhash", "007"}, Body("getblockhash", "[7]")},
      {{"getblockhash", "18446744073709551615"}, Body("getblockhash", "[18446744073709551615]")},
      {{"getblock", "00ab"}, Body("getblock", R"(["00ab",2])")},
      {{"getblock", ""}, Body("getblock", R"(["",2])")},
      {{"getblock", "<&>\xc3\xa9/\"\\"}, Body("getblock", R"(["\u003c\u0026\u003e)" "\xc3\xa9" R"(/\"\\",2])")},
      {{"getrawtransaction", "ab12"}, Body("getrawtransaction", R"(["ab12",false])")},
      {{"getrawtransaction", "ab12", "0"}, Body("getrawtransaction", R"(["ab12",false])")},
      {{"getrawtransaction", "ab12", "1"}, Body("getrawtransaction", R"(["ab12",true])")},
      {{"getrawtransaction", "ab12", "false"}, Body("getrawtransaction", R"(["ab12",true])")},
      {{"getrawtransaction", "ab12", "00"}, Body("getrawtransaction", R"(["ab12",true])")},
      {{"getrawtransaction", "ab12", ""}, Body("getrawtransaction", R"(["ab12",true])")},
      {{"getrawtransaction", "ab12", "--rpc"}, Body("getrawtransaction", R"(["ab12",true])")},
      {{"sendrawtx", "deadbeef"}, Body("sendrawtransaction", R"(["deadbeef"])")},
      {{"getaddresstransactions", "addr"}, Body("getaddresstransactions", R"(["addr"])")},
      {{"getaddresstransactions", "addr", "-5"}, Body("getaddresstransactions", R"(["addr",-5])")},
      {{"getaddresstransactions", "addr", "+7"}, Body("getaddresstransactions", R"(["addr",7])")},
      {{"getaddresstransactions", "addr", "0"}, Body("getaddresstransactions", R"(["addr",0])")},
      {{"getaddresstransactions", "addr", "-9223372036854775808"},
       Body("getaddresstransactions", R"(["addr",-9223372036854775808])")},
      {{"getaddresstransactions", "addr", "9223372036854775808"}, Body("getaddresstransactions", R"(["addr"])")},
      {{"getaddresstransactions", "addr", "abc"}, Body("getaddresstransactions", R"(["addr"])")},
      {{"getaddresstransactions", "addr", "1e3"}, Body("getaddresstransactions", R"(["addr"])")},
      {{"getaddresstransactions", "addr", "3", "9"}, Body("getaddresstransactions", R"(["addr",3])")},
      {{"getaddressbalance", "addr"}, Body("getaddressbalance", R"(["addr"])")},
      {{"getaddressutxos", "addr"}, Body("getaddressutxos", R"(["addr"])")},
      {{"getmempoolinfo"}, Body("getmempoolinfo", "[]")},
      {{"getpeerinfo"}, Body("getpeerinfo", "[]")},
      {{"getmininginfo"}, Body("getmininginfo", "[]")},
      {{"getblocktemplate"}, Body("getblocktemplate", "[{}]")},
      {{"validateaddress", "addr"}, Body("validateaddress", R"(["addr"])")},
      {{"stop"}, Body("stop", "[]")},
      {{"stop", "now"}, Body("stop", "[]")},
      // "--" before the command word; options after it are the command's.
      {{"--", "getinfo", "--rpc", "http://127.0.0.1:1"}, Body("getblockchaininfo", "[]")},
  };
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  // One reply serves all rows: getblockcount needs an object with "blocks", and the others print
  // whatever result they get.
  node.SetDefault(FakeResponse::Json(R"({"result":{"blocks":5},"error":null,"id":1})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The node is shared and keeps its requests, so the count taken before the run shows that
    // exactly one was added.
    size_t before = node.RequestCount();
    CliResult r = RunCli(Args(node, c.args));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<RecordedRequest> reqs = node.Requests();
    // Asserted, because back() would otherwise look at the request of an earlier row, or at none.
    ASSERT_EQ(reqs.size(), before + 1);
    const RecordedRequest& req = reqs.back();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/");
    EXPECT_EQ(req.body, c.body);
    EXPECT_EQ(req.Header("Content-Type"), "application/json");
    EXPECT_EQ(req.HeaderCount("Content-Type"), 1u);
    EXPECT_EQ(req.Header("Content-Length"), std::to_string(c.body.size()));
    // The child's environment holds no credentials and no flag gives any, so the header must be
    // absent.
    EXPECT_EQ(req.HeaderCount("Authorization"), 0u);
  }
}

// The --rpc after getinfo is an argument of the command, so the request goes to the default port
// and `other` stays untouched.
TEST(Commands, DefaultServerAndOptionsAfterTheCommandWord) {
  // The default URL is the fixed loopback port; skip when something else
  // holds it.
  FakeNode fixed("127.0.0.1", 9332);
  if (!fixed.Start()) GTEST_SKIP() << "port 9332 is taken: " << fixed.error();
  FakeNode other;
  ASSERT_TRUE(other.Start()) << other.error();
  CliResult r = RunCli({"getinfo", "--rpc", other.url()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // No reply was set up here; the test counts on the fake node's own answer printing as null.
  EXPECT_EQ(r.out, "null\n");
  // Asserted before the first request is indexed below.
  ASSERT_EQ(fixed.RequestCount(), 1u);
  EXPECT_EQ(fixed.Requests()[0].target, "/");
  EXPECT_EQ(other.RequestCount(), 0u);
}

TEST(Commands, LastRpcOptionWinsAndAPathIsKept) {
  FakeNode first, second;
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  // The two spellings, --rpc with a separate value and -rpc= with an attached one, set the same
  // option, so the second replaces the first.
  CliResult r = RunCli({"--rpc", first.url(), "-rpc=" + second.url() + "/node/rpc", "getmempoolinfo"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(first.RequestCount(), 0u);
  ASSERT_EQ(second.RequestCount(), 1u);
  EXPECT_EQ(second.Requests()[0].target, "/node/rpc");
}

// User and password are settled separately, each flag over its own variable, and the header is
// sent only when both end up non-empty. With alice and s3cret in the environment, "-rpc-user bob"
// gives bob with s3cret, while "--rpc-user=" empties the user and so drops the header. A value may
// begin with a dash ("-dash"), and of a repeated flag the last one counts.
TEST(Commands, AuthorizationOnlyWhenBothCredentialsAreSet) {
  const struct {
    CliEnv env;
    std::vector<std::string> flags;
    std::string header;  // the Authorization sent, or "" for none
  } cases[] = {
      {{}, {}, ""},
      {{{"TOVRENNA_RPC_USER", "alice"}, {"TOVRENNA_RPC_PASS", "s3cret"}}, {}, BasicAuthorization("alice", "s3cret")},
      {{{"TOVRENNA_RPC_USER", "alice"}}, {}, ""},
      {{{"TOVRENNA_RPC_PASS", "s3cret"}}, {}, ""},
      {{{"TOVRENNA_RPC_USER", ""}, {"TOVRENNA_RPC_PASS", ""}}, {}, ""},
      {{}, {"--rpc-user=bob", "--rpc-pass", "pw"}, BasicAuthorization("bob", "pw")},
      {{}, {"--rpc-user", "bob"}, ""},
      // The flags win over the environment; an empty value too.
      {{{"TOVRENNA_RPC_USER", "alice"}, {"TOVRENNA_RPC_PASS", "s3cret"}}, {"-rpc-user", "bob"},
       BasicAuthorization("bob", "s3cret")},
      {{{"TOVRENNA_RPC_USER", "alice"}, {"TOVRENNA_RPC_PASS", "s3cret"}}, {"--rpc-user="}, ""},
      {{{"TOVRENNA_RPC_USER", "alice"}, {"TOVRENNA_RPC_PASS", "s3cret"}}, {"--rpc-pass="}, ""},
      {{{"TOVRENNA_RPC_USER", "alice"}}, {"--rpc-pass", "-dash"}, BasicAuthorization("alice", "-dash")},
      {{}, {"--rpc-user=a:b", "--rpc-pass=c"}, BasicAuthorization("a:b", "c")},
      {{}, {"--rpc-user=x", "--rpc-user=y", "--rpc-pass=p"}, BasicAuthorization("y", "p")},
  };
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags) + " " + testing::PrintToString(c.env));
    std::vector<std::string> args = c.flags;
    // The credential flags of the row come first and the command word last, so all of them are
    // read as options.
    args.insert(args.end(), {"--rpc", node.url(), "getpeerinfo"});
    size_t before = node.RequestCount();
    CliResult r = RunCli(args, c.env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<RecordedRequest> reqs = node.Requests();
    ASSERT_EQ(reqs.size(), before + 1);
    // Counting tells an absent header from one sent with an empty value.
    if (c.header.empty()) {
      EXPECT_EQ(reqs.back().HeaderCount("Authorization"), 0u);
    } else {
      EXPECT_EQ(reqs.back().Header("Authorization"), c.header);
    }
  }
}

// One reply body of the node and the complete outcome expected for it; `out` and `err` are
// compared whole, so an empty string demands silence.
struct ReplyCase {
  std::string reply;
  int exit_code;
  std::string out;
  std::string err;
};

// Runs the same command once for each case against one node, queueing the reply just before the
// run. Mismatches are EXPECTs, so a failing case does not stop the ones after it; the trace names
// the reply.
void RunReplies(const std::vector<std::string>& command, const std::vector<ReplyCase>& cases) {
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    node.Enqueue(FakeResponse::Json(c.reply));
    CliResult r = RunCli(Args(node, command));
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Results are reformatted, not copied. Keys come out sorted (b, a, c as a, b, c), the indent is
// two spaces, and empty objects and arrays stay on one line. Numbers are written anew: 100.0 and
// 1e2 both print as 100, 0.0000001 as 1e-7. A missing result, and a reply that is just null, print
// as null with exit code 0; of a repeated key the last value stands.
TEST(Commands, PrintResultsAsIndentedJson) {
  RunReplies({"getblock", "h"}, {
      {R"({"result":{"b":[1,2],"a":{},"c":"x<y"},"error":null,"id":1})", 0,
       "{\n  \"a\": {},\n  \"b\": [\n    1,\n    2\n  ],\n  \"c\": \"x\\u003cy\"\n}\n", ""},
      {R"({"result":[{"k":[]},[[]],null]})", 0,
       "[\n  {\n    \"k\": []\n  },\n  [\n    []\n  ],\n  null\n]\n", ""},
      {R"({"result":null})", 0, "null\n", ""},
      {R"({"error":null})", 0, "null\n", ""},
      {R"({})", 0, "null\n", ""},
      {"null", 0, "null\n", ""},
      {R"({"result":"abc"})", 0, "\"abc\"\n", ""},
      {R"({"result":true})", 0, "true\n", ""},
      {R"({"result":{}})", 0, "{}\n", ""},
      {R"({"result":[]})", 0, "[]\n", ""},
      {R"({"result":"&<>"})", 0, "\"\\u0026\\u003c\\u003e\"\n", ""},
      {R"({"result":[100.0,1e2,0.10,0.0000001,1e21,-0.5]})", 0,
       "[\n  100,\n  100,\n  0.1,\n  1e-7,\n  1e+21,\n  -0.5\n]\n", ""},
      {R"({"result":1,"result":2})", 0, "2\n", ""},
  });
}

// Any error member other than null is a failure, even false, 0 or "". An object prints its code
// and message, with <nil> for whichever is missing; any other value follows "RPC error: "
// directly. Numbers take an exponent from 1000000 on, hence 1e+06, and nested values print as
// map[a:1] or [1 a].
TEST(Commands, RpcErrorForms) {
  RunReplies({"getblock", "h"}, {
      {R"({"result":null,"error":{"code":-32601,"message":"Method not found"}})", 1, "",
       "error: RPC error -32601: Method not found\n"},
      {R"({"error":{"message":"no code"}})", 1, "", "error: RPC error <nil>: no code\n"},
      {R"({"error":{}})", 1, "", "error: RPC error <nil>: <nil>\n"},
      {R"({"error":{"code":1000000,"message":{"a":1}}})", 1, "", "error: RPC error 1e+06: map[a:1]\n"},
      {R"({"error":"boom"})", 1, "", "error: RPC error: boom\n"},
      {R"({"error":false})", 1, "", "error: RPC error: false\n"},
      {R"({"error":0})", 1, "", "error: RPC error: 0\n"},
      {R"({"error":""})", 1, "", "error: RPC error: \n"},
      {R"({"error":[1,"a"]})", 1, "", "error: RPC error: [1 a]\n"},
      // An error wins over a result.
      {R"({"result":{"a":1},"error":{"code":-1,"message":"m"}})", 1, "", "error: RPC error -1: m\n"},
  });
}

// The error in the body is reported, not the HTTP status. A 401 is treated the other way round:
// its body is ignored.
TEST(Commands, ErrorReplyWithStatus500IsAnRpcError) {
  FakeNode node;
  ASSERT_TRUE(node.Start());
  node.Enqueue(FakeResponse::Json(R"({"result":null,"error":{"code":-8,"message":"bad"}})", 500));
  CliResult r = RunCli(Args(node, {"getblock", "h"}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: RPC error -8: bad\n");
}

// The command prints the "blocks" member of the result. Below 1000000 a number prints plainly,
// from there on with an exponent, so 1234567 becomes 1.234567e+06; a string loses its quotes. A
// missing or null member prints <nil> and still succeeds, whereas a result that is no object
// fails. The last case has a null result beside an error, and the message is about the result
// type, unlike the other commands.
TEST(Commands, GetBlockCountForms) {
  // `blocks` is pasted in as JSON, so a case can pass a number, a quoted string, true or null. The
  // extra "headers" member must not show in the output.
  auto ok = [](std::string blocks, std::string out) {
    return ReplyCase{R"({"result":{"blocks":)" + blocks + R"(,"headers":9},"error":null})", 0, out, ""};
  };
  const std::string wrong = "error: unexpected result type\n";
  RunReplies({"getblockcount"}, {
      ok("123456", "123456\n"),
      ok("999999", "999999\n"),
      ok("1000000", "1e+06\n"),
      ok("1234567", "1.234567e+06\n"),
      ok("0", "0\n"),
      ok("12.5", "12.5\n"),
      ok(R"("42")", "42\n"),
      ok("true", "true\n"),
      ok("null", "<nil>\n"),
      {R"({"result":{}})", 0, "<nil>\n", ""},
      {R"({"result":null})", 1, "", wrong},
      {R"({"result":[1]})", 1, "", wrong},
      {R"({"result":5})", 1, "", wrong},
      {R"({"result":"5"})", 1, "", wrong},
      {"null", 1, "", wrong},
      {R"({"result":null,"error":{"code":-1,"message":"down"}})", 1, "", wrong},
  });
}

// getblockcount picks a member out of the result while getinfo prints it whole, so both are run to
// show that a failed call reads the same through either. The 401 reply carries an error text of
// its own, which must not appear.
TEST(Commands, CallFailuresReachTheOperatorUnchanged) {
  FakeNode node;
  ASSERT_TRUE(node.Start());
  FakeResponse unauthorized = FakeResponse::Json(R"({"error":"ignored"})", 401);
  const std::string auth_message =
      "error: RPC server requires authentication (HTTP 401). Pass --rpc-user and --rpc-pass, "
      "or set TOVRENNA_RPC_USER / TOVRENNA_RPC_PASS env vars.\n";
  for (const char* cmd : {"getinfo", "getblockcount"}) {
    SCOPED_TRACE(cmd);
    node.Enqueue(unauthorized);
    CliResult r = RunCli(Args(node, {cmd}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, auth_message);

    // An empty body is no JSON even with status 200. Only the start of the message is compared;
    // what follows the prefix is left open.
    node.Enqueue(FakeResponse::Json("", 200));
    r = RunCli(Args(node, {cmd}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("error: decode response (status 200): ", 0), 0u) << r.err;
  }
}

TEST(Commands, LargeResultArrivesWhole) {
  // About 12 MB of indented output: a result is built in memory and written
  // out in one piece.
  std::string reply = R"({"result":[)";
  const int n = 400000;
  for (int i = 0; i < n; ++i) {
    if (i) reply += ',';
    reply += R"({"txid":"00000000000000000000"})";
  }
  reply += "]}";
  FakeNode node;
  ASSERT_TRUE(node.Start());
  node.Enqueue(FakeResponse::Json(reply));
  CliResult r = RunCli(Args(node, {"getaddresstransactions", "addr"}));
  // Asserted, because on short output the offset of the last substr below would wrap around and
  // substr would throw.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string item = "  {\n    \"txid\": \"00000000000000000000\"\n  }";
  // "[\n" is 2 bytes, each of the n - 1 separators ",\n" is 2, and the closing "\n]\n" is 3. With
  // the first and last item checked below, this covers the output without a failure printing
  // megabytes.
  EXPECT_EQ(r.out.size(), 2 + n * item.size() + (n - 1) * 2 + 3);
  EXPECT_EQ(r.out.substr(0, 2 + item.size() + 2), "[\n" + item + ",\n");
  EXPECT_EQ(r.out.substr(r.out.size() - item.size() - 3), item + "\n]\n");
}

// The runner starts the child with default signal handling, so writing to the closed pipe ends it
// by SIGPIPE whatever the test process does with that signal. Nothing may appear on stderr.
TEST(Commands, ClosedStdoutEndsTheProgramQuietly) {
  FakeNode node;
  ASSERT_TRUE(node.Start());
  FakeResponse reply = FakeResponse::Json(R"({"result":"abc"})");
  reply.delay = milliseconds(300);  // the reader is gone before the result
  node.Enqueue(reply);
  auto p = CliProcess::Spawn(Args(node, {"getblock", "h"}));
  ASSERT_NE(p, nullptr);
  // The test holds the only read end, so closing it breaks the pipe at once. Wait then reads just
  // stderr before it reaps the child.
  p->CloseStdout();
  CliResult r = p->Wait(std::chrono::seconds(30));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.term_signal, SIGPIPE);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tovrenna

#include "cli/app.h"

#include <unistd.h>

#include <atomic>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/genkey.h"
#include "cli/hidden_args.h"
#include "cli/status/dashboard.h"
#include "json/value.h"
#include "rpc/client.h"

namespace tovrenna {

namespace {

using Args = std::span<const std::string_view>;

// Builds the parameter list from the command's arguments (at least as many
// as the row requires), or fails with the complaint to print when an
// argument does not convert. String parameters point into argv, which
// lives as long as the process.
using ParamBuilder = Result<std::vector<JsonValue>> (*)(Args args);

Result<std::vector<JsonValue>> HeightParam(Args args) {
  Result<uint64_t> h = parseUint64(args[0]);
  if (!h.ok()) return Error::Wrap("invalid height", h.error());
  return std::vector<JsonValue>{JsonValue::Uint(h.value())};
}

Result<std::vector<JsonValue>> StringParam(Args args) {
  return std::vector<JsonValue>{JsonValue::String(args[0])};
}

Result<std::vector<JsonValue>> BlockParams(Args args) {
  return std::vector<JsonValue>{JsonValue::String(args[0]), JsonValue::Int(2)};
}

Result<std::vector<JsonValue>> RawTxParams(Args args) {
  bool verbose = args.size() >= 2 && args[1] != "0";
  return std::vector<JsonValue>{JsonValue::String(args[0]), JsonValue::Bool(verbose)};
}

Result<std::vector<JsonValue>> AddressTxParams(Args args) {
  std::vector<JsonValue> params{JsonValue::String(args[0])};
  // A limit that does not convert is left to the node's own default.
  if (args.size() >= 2) {
    if (std::optional<int64_t> limit = parseInt64(args[1])) params.push_back(JsonValue::Int(*limit));
  }
  return params;
}

Result<std::vector<JsonValue>> TemplateParams(Args) { return std::vector<JsonValue>{JsonValue::EmptyObject()}; }

enum class Handler { kGenKey, kRPC, kGetBlockCount, kStatus, kHelp };

struct Command {
  std::string_view word;
  Handler handler;
  std::string_view method;      // kRPC only
  std::string_view usage_line;  // set when one argument is required
  ParamBuilder params;          // nullptr: an absent parameter list
  // The command's lines in the usage text; empty for the help aliases.
  // Columns: command names from column 3, descriptions from column 35 (38 on
  // the three getaddress* lines), status continuation lines indented by 34.
  std::string_view help;
};

// The usage text lists the commands in the order of these rows, from their
// `help` lines, so the table and the text cannot drift apart.
constexpr Command kCommands[] = {
    {"genkey", Handler::kGenKey, "", "", nullptr,
     "  genkey                          Generate a new secp256k1 keypair and print addresses\n"},
    {"getinfo", Handler::kRPC, "getblockchaininfo", "", nullptr,
     "  getinfo                         Get blockchain summary info\n"},
    {"getblockcount", Handler::kGetBlockCount, "", "", nullptr,
     "  getblockcount                   Get current block height\n"},
    {"getblockhash", Handler::kRPC, "getblockhash", "usage: tovrenna-cli getblockhash <height>", HeightParam,
     "  getblockhash <height>           Get block hash at height\n"},
    {"getblock", Handler::kRPC, "getblock", "usage: tovrenna-cli getblock <hash>", BlockParams,
     "  getblock <hash>                 Get block details by hash\n"},
    {"getrawtransaction", Handler::kRPC, "getrawtransaction",
     "usage: tovrenna-cli getrawtransaction <txid> [verbose]", RawTxParams,
     "  getrawtransaction <txid> [1]    Get transaction by txid (pass 1 for verbose JSON)\n"},
    {"sendrawtx", Handler::kRPC, "sendrawtransaction", "usage: tovrenna-cli sendrawtx <hex>", StringParam,
     "  sendrawtx <hex>                 Submit a raw transaction hex\n"},
    {"getaddresstransactions", Handler::kRPC, "getaddresstransactions",
     "usage: tovrenna-cli getaddresstransactions <address> [limit]", AddressTxParams,
     "  getaddresstransactions <addr> [n]  Get confirmed transactions for an address (default 50)\n"},
    {"getaddressbalance", Handler::kRPC, "getaddressbalance",
     "usage: tovrenna-cli getaddressbalance <address>", StringParam,
     "  getaddressbalance <addr>           Get confirmed spendable balance for an address\n"},
    {"getaddressutxos", Handler::kRPC, "getaddressutxos", "usage: tovrenna-cli getaddressutxos <address>",
     StringParam, "  getaddressutxos <addr>             List individual unspent outputs for an address\n"},
    {"getmempoolinfo", Handler::kRPC, "getmempoolinfo", "", nullptr,
     "  getmempoolinfo                  Get mempool statistics\n"},
    {"getpeerinfo", Handler::kRPC, "getpeerinfo", "", nullptr,
     "  getpeerinfo                     Get connected peer info\n"},
    {"getmininginfo", Handler::kRPC, "getmininginfo", "", nullptr,
     "  getmininginfo                   Get mining statistics\n"},
    {"getblocktemplate", Handler::kRPC, "getblocktemplate", "", TemplateParams,
     "  getblocktemplate                Get a block template for mining\n"},
    {"validateaddress", Handler::kRPC, "validateaddress", "usage: tovrenna-cli validateaddress <address>",
     StringParam, "  validateaddress <addr>          Validate an address\n"},
    {"status", Handler::kStatus, "", "", nullptr,
     "  status                          Live sync/mining dashboard \u2014 prints one line\n"
     "                                  every ~2 seconds until Ctrl-C. Shows\n"
     "                                  progress while the node is downloading the\n"
     "                                  chain, then switches to hashrate + tip\n"
     "                                  once mining starts.\n"},
    {"stop", Handler::kRPC, "stop", "", nullptr, "  stop                            Stop the node\n"},
    {"help", Handler::kHelp, "", "", nullptr, ""},
    {"-h", Handler::kHelp, "", "", nullptr, ""},
    {"--help", Handler::kHelp, "", "", nullptr, ""},
};

constexpr std::string_view kUsageHead =
    "tovrenna-cli \u2014 Tovrenn node CLI\n"
    "\n"
    "Usage:\n"
    "  tovrenna-cli [--rpc <url>] <command> [args]\n"
    "\n"
    "Commands:\n";
constexpr std::string_view kUsageTail =
    "\n"
    "Options:\n"
    "  --rpc <url>    RPC server URL (default: http://127.0.0.1:9332)\n"
    "\n";
static_assert(kUsageTail.find(kDefaultRPCURL) != std::string_view::npos,
              "the Options line shows the real default of --rpc");

std::string BuildUsage() {
  std::string text(kUsageHead);
  for (const Command& c : kCommands) text.append(c.help);
  text.append(kUsageTail);
  return text;
}

const Command* FindCommand(std::string_view word) {
  for (const Command& c : kCommands) {
    if (c.word == word) return &c;
  }
  return nullptr;
}

// Every front-end message goes out in one write, so that it is never
// interleaved with other output.
int Complain(std::string_view text, int status) {
  WriteStderr(text);
  return status;
}

// The libraries are built without exceptions, so a failed operator new
// would abort with no word of why. This handler runs instead, on whichever
// thread ran out: it must not allocate, so it writes its fixed message in
// one write and ends the process at once, without running destructors
// that might allocate or wait for the other threads. When two threads run
// out together, the second waits for the first to end the process, so the
// message comes once.
[[noreturn]] void OutOfMemory() {
  static std::atomic<bool> reporting{false};
  if (reporting.exchange(true)) {
    for (;;) ::pause();
  }
  static constexpr char kMessage[] = "error: out of memory\n";
  ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  ::_exit(1);
}

Error RunHandler(const Command& c, std::string_view rpcURL, const std::vector<JsonValue>* params) {
  switch (c.handler) {
    case Handler::kGenKey: return cmdGenKey();
    case Handler::kRPC: return cmdRPC(rpcURL, c.method, params);
    case Handler::kGetBlockCount: return cmdGetBlockCount(rpcURL);
    case Handler::kStatus: return cmdStatus(rpcURL);
    case Handler::kHelp: break;
  }
  return Error();
}

}  // namespace

std::string_view usageText() {
  static const std::string text = BuildUsage();
  return text;
}

int run(int argc, char** argv) {
  // Before anything opens a descriptor: a closed standard stream would
  // otherwise lend its number to libcurl's socket, and the result or an
  // error message would be sent to the node.
  if (Error e = OpenClosedStandardDescriptors(); !e.ok()) return Complain("error: " + e.text() + "\n", 1);
  std::set_new_handler(OutOfMemory);

  std::vector<std::string_view> all;
  for (int i = 1; i < argc; ++i) all.emplace_back(argv[i]);
  FlagDefaults defaults = envDefaults();
  FlagOutcome parsed = parseFlags(all, defaults);
  switch (parsed.kind) {
    case FlagOutcome::Kind::kHelp:
      return Complain(usageText(), 0);
    case FlagOutcome::Kind::kError:
      return Complain(parsed.message + "\n" + std::string(usageText()), 2);
    case FlagOutcome::Kind::kOk:
      break;
  }
  currentAuth = rpcAuth{parsed.flags.rpc_user, parsed.flags.rpc_pass};
  // The values are copies by now; the process list (/proc/PID/cmdline, ps)
  // no longer shows the passwords from here on. The parsed arguments after
  // the options still point into argv, but no password stands there.
  HideArgs(argc, argv, parsed.secrets);

  if (parsed.args.empty()) return Complain(usageText(), 1);
  std::string_view word = parsed.args[0];
  Args cmdArgs = Args(parsed.args).subspan(1);
  const Command* c = FindCommand(word);
  if (c == nullptr) {
    return Complain("unknown command: " + std::string(word) + "\n\n" + std::string(usageText()), 1);
  }
  if (c->handler == Handler::kHelp) return Complain(usageText(), 0);
  if (!c->usage_line.empty() && cmdArgs.empty()) {
    return Complain(std::string(c->usage_line) + "\n", 1);
  }
  std::vector<JsonValue> params;
  if (c->params != nullptr) {
    Result<std::vector<JsonValue>> built = c->params(cmdArgs);
    if (!built.ok()) return Complain(built.error().text() + "\n", 1);
    params = std::move(built.value());
  }
  Error err = RunHandler(*c, parsed.flags.rpc, c->params ? &params : nullptr);
  if (!err.ok()) return Complain("error: " + err.text() + "\n", 1);
  return 0;
}

}  // namespace tovrenna

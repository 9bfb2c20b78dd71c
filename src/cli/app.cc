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
#include "cli/status/dashboard.h"
#include "json/value.h"
#include "rpc/client.h"

namespace tovrenna {

namespace {

// Columns: command names from column 3, descriptions from column 35 (38 on
// the three getaddress* lines), status continuation lines indented by 34.
constexpr std::string_view kUsage =
    "tovrenna-cli \u2014 Tovrenn node CLI\n"
    "\n"
    "Usage:\n"
    "  tovrenna-cli [--rpc <url>] <command> [args]\n"
    "\n"
    "Commands:\n"
    "  genkey                          Generate a new secp256k1 keypair and print addresses\n"
    "  getinfo                         Get blockchain summary info\n"
    "  getblockcount                   Get current block height\n"
    "  getblockhash <height>           Get block hash at height\n"
    "  getblock <hash>                 Get block details by hash\n"
    "  getrawtransaction <txid> [1]    Get transaction by txid (pass 1 for verbose JSON)\n"
    "  sendrawtx <hex>                 Submit a raw transaction hex\n"
    "  getaddresstransactions <addr> [n]  Get confirmed transactions for an address (default 50)\n"
    "  getaddressbalance <addr>           Get confirmed spendable balance for an address\n"
    "  getaddressutxos <addr>             List individual unspent outputs for an address\n"
    "  getmempoolinfo                  Get mempool statistics\n"
    "  getpeerinfo                     Get connected peer info\n"
    "  getmininginfo                   Get mining statistics\n"
    "  getblocktemplate                Get a block template for mining\n"
    "  validateaddress <addr>          Validate an address\n"
    "  status                          Live sync/mining dashboard \u2014 prints one line\n"
    "                                  every ~2 seconds until Ctrl-C. Shows\n"
    "                                  progress while the node is downloading the\n"
    "                                  chain, then switches to hashrate + tip\n"
    "                                  once mining starts.\n"
    "  stop                            Stop the node\n"
    "\n"
    "Options:\n"
    "  --rpc <url>    RPC server URL (default: http://127.0.0.1:9332)\n"
    "\n";
static_assert(kUsage.find(kDefaultRPCURL) != std::string_view::npos,
              "the Options line shows the real default of --rpc");

using Args = std::span<const std::string_view>;

// Fills the parameter list from the command's arguments (at least as many
// as the row requires). False, with the complaint to print, when an
// argument does not convert. String parameters point into argv, which
// lives as long as the process.
using ParamBuilder = bool (*)(Args args, std::vector<JsonValue>* params, std::string* complaint);

bool heightParam(Args args, std::vector<JsonValue>* params, std::string* complaint) {
  Result<uint64_t> h = parseUint64(args[0]);
  if (!h.ok()) {
    *complaint = "invalid height: " + h.error().text() + "\n";
    return false;
  }
  params->push_back(JsonValue::Uint(h.value()));
  return true;
}

bool stringParam(Args args, std::vector<JsonValue>* params, std::string*) {
  params->push_back(JsonValue::String(args[0]));
  return true;
}

bool blockParams(Args args, std::vector<JsonValue>* params, std::string*) {
  params->push_back(JsonValue::String(args[0]));
  params->push_back(JsonValue::Int(2));
  return true;
}

bool rawTxParams(Args args, std::vector<JsonValue>* params, std::string*) {
  bool verbose = args.size() >= 2 && args[1] != "0";
  params->push_back(JsonValue::String(args[0]));
  params->push_back(JsonValue::Bool(verbose));
  return true;
}

bool addressTxParams(Args args, std::vector<JsonValue>* params, std::string*) {
  params->push_back(JsonValue::String(args[0]));
  // A limit that does not convert is left to the node's own default.
  if (args.size() >= 2) {
    if (std::optional<int64_t> limit = parseInt64(args[1])) params->push_back(JsonValue::Int(*limit));
  }
  return true;
}

bool templateParams(Args, std::vector<JsonValue>* params, std::string*) {
  params->push_back(JsonValue::EmptyObject());
  return true;
}

enum class Handler { kGenKey, kRPC, kGetBlockCount, kStatus, kHelp };

struct Command {
  std::string_view word;
  Handler handler;
  std::string_view method;      // kRPC only
  std::string_view usage_line;  // set when one argument is required
  ParamBuilder params;          // nullptr: an absent parameter list
};

// The rows follow the order of the usage text; keep both in step.
constexpr Command kCommands[] = {
    {"genkey", Handler::kGenKey, "", "", nullptr},
    {"getinfo", Handler::kRPC, "getblockchaininfo", "", nullptr},
    {"getblockcount", Handler::kGetBlockCount, "", "", nullptr},
    {"getblockhash", Handler::kRPC, "getblockhash", "usage: tovrenna-cli getblockhash <height>", heightParam},
    {"getblock", Handler::kRPC, "getblock", "usage: tovrenna-cli getblock <hash>", blockParams},
    {"getrawtransaction", Handler::kRPC, "getrawtransaction",
     "usage: tovrenna-cli getrawtransaction <txid> [verbose]", rawTxParams},
    {"sendrawtx", Handler::kRPC, "sendrawtransaction", "usage: tovrenna-cli sendrawtx <hex>", stringParam},
    {"getaddresstransactions", Handler::kRPC, "getaddresstransactions",
     "usage: tovrenna-cli getaddresstransactions <address> [limit]", addressTxParams},
    {"getaddressbalance", Handler::kRPC, "getaddressbalance",
     "usage: tovrenna-cli getaddressbalance <address>", stringParam},
    {"getaddressutxos", Handler::kRPC, "getaddressutxos", "usage: tovrenna-cli getaddressutxos <address>",
     stringParam},
    {"getmempoolinfo", Handler::kRPC, "getmempoolinfo", "", nullptr},
    {"getpeerinfo", Handler::kRPC, "getpeerinfo", "", nullptr},
    {"getmininginfo", Handler::kRPC, "getmininginfo", "", nullptr},
    {"getblocktemplate", Handler::kRPC, "getblocktemplate", "", templateParams},
    {"validateaddress", Handler::kRPC, "validateaddress", "usage: tovrenna-cli validateaddress <address>",
     stringParam},
    {"status", Handler::kStatus, "", "", nullptr},
    {"stop", Handler::kRPC, "stop", "", nullptr},
    {"help", Handler::kHelp, "", "", nullptr},
    {"-h", Handler::kHelp, "", "", nullptr},
    {"--help", Handler::kHelp, "", "", nullptr},
};

const Command* findCommand(std::string_view word) {
  for (const Command& c : kCommands) {
    if (c.word == word) return &c;
  }
  return nullptr;
}

// Every front-end message goes out in one write, so that it is never
// interleaved with other output.
int complain(std::string_view text, int status) {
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
[[noreturn]] void outOfMemory() {
  static std::atomic<bool> reporting{false};
  if (reporting.exchange(true)) {
    for (;;) ::pause();
  }
  static constexpr char kMessage[] = "error: out of memory\n";
  ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  ::_exit(1);
}

Error runHandler(const Command& c, std::string_view rpcURL, const std::vector<JsonValue>* params) {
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

std::string_view usageText() { return kUsage; }

int run(int argc, char** argv) {
  // Before anything opens a descriptor: a closed standard stream would
  // otherwise lend its number to libcurl's socket, and the result or an
  // error message would be sent to the node.
  if (Error e = OpenClosedStandardDescriptors(); !e.ok()) return complain("error: " + e.text() + "\n", 1);
  std::set_new_handler(outOfMemory);

  std::vector<std::string_view> all;
  for (int i = 1; i < argc; ++i) all.emplace_back(argv[i]);
  FlagDefaults defaults = envDefaults();
  FlagOutcome parsed = parseFlags(all, defaults);
  switch (parsed.kind) {
    case FlagOutcome::Kind::kHelp:
      return complain(kUsage, 0);
    case FlagOutcome::Kind::kError:
      return complain(parsed.message + "\n" + std::string(kUsage), 2);
    case FlagOutcome::Kind::kOk:
      break;
  }
  currentAuth = rpcAuth{parsed.flags.rpc_user, parsed.flags.rpc_pass};

  if (parsed.args.empty()) return complain(kUsage, 1);
  std::string_view word = parsed.args[0];
  Args cmdArgs = Args(parsed.args).subspan(1);
  const Command* c = findCommand(word);
  if (c == nullptr) {
    return complain("unknown command: " + std::string(word) + "\n\n" + std::string(kUsage), 1);
  }
  if (c->handler == Handler::kHelp) return complain(kUsage, 0);
  if (!c->usage_line.empty() && cmdArgs.empty()) {
    return complain(std::string(c->usage_line) + "\n", 1);
  }
  std::vector<JsonValue> params;
  if (c->params != nullptr) {
    std::string complaint;
    if (!c->params(cmdArgs, &params, &complaint)) return complain(complaint, 1);
  }
  Error err = runHandler(*c, parsed.flags.rpc, c->params ? &params : nullptr);
  if (!err.ok()) return complain("error: " + err.text() + "\n", 1);
  return 0;
}

}  // namespace tovrenna

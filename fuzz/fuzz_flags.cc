// Command lines, as bytes split into arguments at NUL bytes, through the
// whole front end: option parsing, the command table and the argument
// conversions. The handlers and the output are replaced by recorders linked
// in here, so no node is contacted and nothing is printed; the run is then
// checked against what the front end promises:
//  - the exit status is 0, 1 or 2, and each outcome writes the texts it
//    should (the usage text, one message, or nothing), in at most one write;
//  - a handler runs at most once, and its parameter list holds exactly the
//    converted arguments, checked against independent reference parsers;
//  - quoteLiteral's output is printable and decodes back to its input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "cli/app.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/genkey.h"
#include "cli/status/dashboard.h"
#include "json/value.h"
#include "json/writer.h"
#include "rpc/client.h"

namespace tovrenna {

// ---- Recorders in place of the handlers and the output module. ----

rpcAuth currentAuth;

namespace {

struct Record {
  int handler_calls = 0;
  std::string handler;
  std::string url;
  std::string method;
  bool has_params = false;
  std::vector<JsonValue> params;
  int stderr_writes = 0;
  int stdout_writes = 0;
  std::string err;
};
Record rec;

Error Recorded(const char* handler, std::string_view url) {
  ++rec.handler_calls;
  rec.handler = handler;
  rec.url = std::string(url);
  // A URL of "fail" makes the handler fail, so the error path runs as well.
  return url == "fail" ? Error::Msg("stub failure") : Error();
}

}  // namespace

Error cmdRPC(std::string_view rpcURL, std::string_view method, const std::vector<JsonValue>* params) {
  rec.method = std::string(method);
  rec.has_params = params != nullptr;
  if (params != nullptr) rec.params = *params;
  return Recorded("rpc", rpcURL);
}
Error cmdGetBlockCount(std::string_view rpcURL) { return Recorded("getblockcount", rpcURL); }
Error cmdStatus(std::string_view rpcURL) { return Recorded("status", rpcURL); }
Error cmdGenKey() { return Recorded("genkey", ""); }

Error WriteAll(int fd, std::string_view s) {
  if (fd == 2) {
    ++rec.stderr_writes;
    rec.err.append(s);
  } else {
    ++rec.stdout_writes;
  }
  return Error();
}
Error OpenClosedStandardDescriptors() { return Error(); }

namespace {

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz_flags: %s\n  [%.*s]\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reference conversions, written from the rules rather than from flags.cc.
enum class UintFault { kNone, kSyntax, kRange };
UintFault RefUint(std::string_view s, uint64_t* out) {
  if (s.empty()) return UintFault::kSyntax;
  uint64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return UintFault::kSyntax;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return UintFault::kRange;
    v = v * 10 + d;
  }
  *out = v;
  return UintFault::kNone;
}

std::optional<int64_t> RefInt(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes a double-quoted literal with backslash escapes; nullopt when it is
// not one, or when it holds a raw control byte or an unescaped quote.
std::optional<std::string> Unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (size_t i = 0; i < q.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(q[i]);
    if (c < 0x20 || c == 0x7F || c == '"') return std::nullopt;
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (++i == q.size()) return std::nullopt;
    size_t hex = 0;
    switch (q[i]) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      case 'x': hex = 2; break;
      case 'u': hex = 4; break;
      case 'U': hex = 8; break;
      default: return std::nullopt;
    }
    if (hex == 0) continue;
    if (q.size() - i - 1 < hex) return std::nullopt;
    uint32_t v = 0;
    for (size_t k = 0; k < hex; ++k) {
      int d = HexDigit(q[i + 1 + k]);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    i += hex;
    if (hex == 2) {
      out.push_back(static_cast<char>(v));
    } else {
      if (v > 0x10FFFF) return std::nullopt;
      AppendUtf8(v, &out);
    }
  }
  return out;
}

void CheckConversions(std::string_view s) {
  std::string q = quoteLiteral(s);
  std::optional<std::string> back = Unquote(q);
  if (!back || *back != s) Fail("quoteLiteral does not decode back to its input", q);

  uint64_t want = 0;
  UintFault fault = RefUint(s, &want);
  Result<uint64_t> got = parseUint64(s);
  if (fault == UintFault::kNone) {
    if (!got.ok() || got.value() != want) Fail("parseUint64 disagrees on a valid height", s);
  } else {
    std::string text = "parseUint64: parsing " + q +
                       (fault == UintFault::kSyntax ? ": invalid syntax" : ": value out of range");
    if (got.ok() || got.error().text() != text) Fail("parseUint64 failure text", s);
  }
  if (parseInt64(s) != RefInt(s)) Fail("parseInt64 disagrees", s);
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

void CheckParams(const std::vector<std::string_view>& args) {
  // args: the command word and its arguments, as parseFlags left them.
  std::string_view word = args[0];
  auto expect_string = [&](size_t i, std::string_view v) {
    if (rec.params.size() <= i || !rec.params[i].is_string() || rec.params[i].str() != v) {
      Fail("string parameter", word);
    }
  };
  if (word == "getblockhash") {
    uint64_t h = 0;
    if (RefUint(args[1], &h) != UintFault::kNone) Fail("a bad height reached the handler", args[1]);
    if (rec.params.size() != 1 || rec.params[0].kind() != JsonKind::kUint ||
        rec.params[0].uint_value() != h) {
      Fail("height parameter", args[1]);
    }
  } else if (word == "getrawtransaction") {
    expect_string(0, args[1]);
    bool verbose = args.size() >= 3 && args[2] != "0";
    if (rec.params.size() != 2 || !rec.params[1].is_bool() || rec.params[1].boolean() != verbose) {
      Fail("verbose parameter", word);
    }
  } else if (word == "getaddresstransactions") {
    expect_string(0, args[1]);
    std::optional<int64_t> limit = args.size() >= 3 ? RefInt(args[2]) : std::nullopt;
    size_t n = limit ? 2 : 1;
    if (rec.params.size() != n) Fail("limit parameter count", word);
    if (limit && (rec.params[1].kind() != JsonKind::kInt || rec.params[1].int_value() != *limit)) {
      Fail("limit parameter", args[2]);
    }
  }
  if (rec.has_params) {
    std::string body;
    if (!WriteJson(JsonValue::Array(rec.params), &body).ok()) Fail("parameters do not write", word);
  }
}

}  // namespace
}  // namespace tovrenna

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Fixed environment defaults, so runs replay alike.
  setenv("TOVRENNA_RPC_USER", "envuser", 1);
  setenv("TOVRENNA_RPC_PASS", "envpass", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovrenna;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  for (size_t i = 0; size > 0 && i <= input.size();) {
    size_t j = input.find('\0', i);
    if (j == std::string_view::npos) j = input.size();
    pieces.emplace_back(input.substr(i, j - i));
    i = j + 1;
  }
  // run() overwrites the passwords in its argv; it gets copies, so that the
  // checks below parse what it was given.
  std::vector<std::string> given = pieces;
  std::vector<char*> argv;
  std::string name = "tovrenna-cli";
  argv.push_back(name.data());
  for (std::string& p : given) argv.push_back(p.data());
  argv.push_back(nullptr);
  for (const std::string& p : pieces) CheckConversions(p);

  rec = Record();
  currentAuth = rpcAuth();
  int status = run(static_cast<int>(argv.size() - 1), argv.data());

  const std::string_view usage = usageText();
  if (rec.stdout_writes != 0) Fail("the front end wrote to standard output");
  if (rec.stderr_writes > 1) Fail("a message went out in more than one write", rec.err);
  if (rec.handler_calls > 1) Fail("more than one handler ran");

  std::vector<std::string_view> all(pieces.begin(), pieces.end());
  FlagOutcome parsed = parseFlags(all, envDefaults());
  switch (status) {
    case 2: {
      bool known = StartsWith(rec.err, "bad flag syntax: ") ||
                   StartsWith(rec.err, "flag provided but not defined: -") ||
                   StartsWith(rec.err, "flag needs an argument: -");
      std::string tail = "\n" + std::string(usage);
      if (!known || rec.err.size() < tail.size() ||
          rec.err.compare(rec.err.size() - tail.size(), tail.size(), tail) != 0) {
        Fail("status 2 without an option error and the usage text", rec.err);
      }
      if (rec.handler_calls != 0) Fail("a handler ran after an option error");
      return 0;
    }
    case 0:
    case 1:
      break;
    default:
      Fail("exit status out of range");
  }
  if (parsed.kind == FlagOutcome::Kind::kError) Fail("option error not reported with status 2");
  // Where the passwords stood, argv now holds "*", and nothing else changed.
  std::vector<std::string> hidden = pieces;
  for (const ArgSpan& sp : parsed.secrets) hidden[sp.arg].replace(sp.pos, sp.size, sp.size, '*');
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (std::string_view(given[i].c_str()) != std::string_view(hidden[i].c_str())) {
      Fail("argv not hidden as the secrets say", pieces[i]);
    }
  }
  if (parsed.kind == FlagOutcome::Kind::kOk &&
      (currentAuth.user != parsed.flags.rpc_user || currentAuth.pass != parsed.flags.rpc_pass)) {
    Fail("currentAuth differs from the parsed options");
  }

  if (rec.handler_calls == 1) {
    bool failed = rec.url == "fail";
    if (status != (failed ? 1 : 0) || rec.err != (failed ? "error: stub failure\n" : "")) {
      Fail("handler outcome reported wrongly", rec.err);
    }
    if (parsed.args.empty() || (rec.handler != "genkey" && rec.url != parsed.flags.rpc)) {
      Fail("handler got another server URL", rec.url);
    }
    if (rec.handler == "rpc") CheckParams(parsed.args);
    return 0;
  }
  if (status == 0) {
    if (rec.err != usage) Fail("status 0 without a handler and without the usage text", rec.err);
    return 0;
  }
  bool known = rec.err == usage || StartsWith(rec.err, "unknown command: ") ||
               StartsWith(rec.err, "usage: tovrenna-cli ") ||
               StartsWith(rec.err, "invalid height: parseUint64: parsing ");
  if (!known) Fail("status 1 with an unexpected message", rec.err);
  return 0;
}

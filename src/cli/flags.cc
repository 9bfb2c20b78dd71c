#include "cli/flags.h"

#include <algorithm>
#include <charconv>

#include "base/env.h"
#include "base/hex.h"
#include "base/utf8.h"
#include "http/url.h"

namespace tovrenna {

namespace {

// The value slot of a defined option; nullptr for any other name.
std::string* OptionSlot(Flags* flags, std::string_view name) {
  if (name == "rpc") return &flags->rpc;
  if (name == "rpc-user") return &flags->rpc_user;
  if (name == "rpc-pass") return &flags->rpc_pass;
  return nullptr;
}

FlagOutcome Fail(std::string message) {
  FlagOutcome o;
  o.kind = FlagOutcome::Kind::kError;
  o.message = std::move(message);
  return o;
}

// Characters that would show as nothing or as blank space in a message, so
// that a quoted argument always shows what was typed: C1 controls, the
// spaces other than U+0020, the line and paragraph separators and the
// common invisible format characters.
bool Invisible(char32_t c) {
  return (c >= 0x80 && c <= 0xA0) || c == 0xAD || c == 0x061C || c == 0x1680 ||
         c == 0x180E || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
         (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

void AppendEscape(std::string* out, const char* prefix, uint32_t v, int digits) {
  out->append(prefix);
  AppendHexDigits(out, v, digits);
}

// The argument as "bad flag syntax" shows it. One that can only have been
// meant as the password option (---rpc-pass=secret) keeps its value out of
// the message, as every other message keeps the password out.
std::string ShownMalformed(std::string_view arg) {
  std::string_view bare = arg.substr(std::min(arg.find_first_not_of('-'), arg.size()));
  constexpr std::string_view kPass = "rpc-pass=";
  if (!bare.starts_with(kPass) || bare.size() == kPass.size()) return std::string(arg);
  return std::string(arg.substr(0, arg.size() - (bare.size() - kPass.size()))) + "***";
}

}  // namespace

FlagDefaults envDefaults() {
  return FlagDefaults{std::string(GetEnv("TOVRENNA_RPC_USER")), std::string(GetEnv("TOVRENNA_RPC_PASS"))};
}

FlagOutcome parseFlags(std::span<const std::string_view> args, const FlagDefaults& defaults) {
  FlagOutcome o;
  o.flags.rpc = std::string(kDefaultRPCURL);
  o.flags.rpc_user = defaults.rpc_user;
  o.flags.rpc_pass = defaults.rpc_pass;
  size_t i = 0;
  while (i < args.size()) {
    std::string_view arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') break;
    ++i;
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Fail("bad flag syntax: " + ShownMalformed(arg));
    }
    std::optional<std::string_view> value;
    // An "=" at the first character was refused above, so the name is never
    // empty here.
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    std::string* slot = OptionSlot(&o.flags, name);
    if (slot == nullptr) {
      if (name == "h" || name == "help") {
        FlagOutcome help;
        help.kind = FlagOutcome::Kind::kHelp;
        return help;
      }
      return Fail("flag provided but not defined: -" + std::string(name));
    }
    size_t value_arg = i - 1;  // the argument the value stands in
    if (!value) {
      if (i == args.size()) return Fail("flag needs an argument: -" + std::string(name));
      value_arg = i;
      value = args[i++];
    }
    slot->assign(value->data(), value->size());
    const size_t value_pos = static_cast<size_t>(value->data() - args[value_arg].data());
    if (slot == &o.flags.rpc_pass && !value->empty()) {
      o.secrets.push_back(ArgSpan{value_arg, value_pos, value->size()});
    } else if (slot == &o.flags.rpc) {
      if (URLPasswordSpan p = FindURLPassword(*value); p.size > 0) {
        o.secrets.push_back(ArgSpan{value_arg, value_pos + p.pos, p.size});
      }
    }
  }
  o.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return o;
}

std::string quoteLiteral(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s[0]);
    char32_t cp = 0;
    size_t len = DecodeUtf8(s, &cp);
    if (len == 0) {
      AppendEscape(&out, "\\x", c, 2);
      s.remove_prefix(1);
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          AppendEscape(&out, "\\x", static_cast<uint32_t>(cp), 2);
        } else if (Invisible(cp)) {
          AppendEscape(&out, "\\u", static_cast<uint32_t>(cp), 4);
        } else {
          out.append(s.substr(0, len));
        }
    }
    s.remove_prefix(len);
  }
  out.push_back('"');
  return out;
}

Result<uint64_t> parseUint64(std::string_view s) {
  auto failure = [&](const char* reason) {
    return Error::Msg("parseUint64: parsing " + quoteLiteral(s) + ": " + reason);
  };
  if (s.empty()) return failure("invalid syntax");
  constexpr uint64_t kMax = UINT64_MAX;
  uint64_t n = 0;
  // Digit by digit rather than from_chars, so that the first fault from the
  // left decides between the two reasons ("99999999999999999999x" is out of
  // range, "1x" is bad syntax).
  for (char ch : s) {
    if (ch < '0' || ch > '9') return failure("invalid syntax");
    uint64_t d = static_cast<uint64_t>(ch - '0');
    if (n > (kMax - d) / 10) return failure("value out of range");
    n = n * 10 + d;
  }
  return n;
}

std::optional<int64_t> parseInt64(std::string_view s) {
  // from_chars takes a "-" but not a "+"; a "+" may not be followed by a
  // second sign.
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace tovrenna

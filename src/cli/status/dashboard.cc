#include "cli/status/dashboard.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <poll.h>
#include <span>
#include <unistd.h>
#include <vector>

#include "base/output.h"
#include "cli/status/human.h"
#include "cli/status/ticker.h"
#include "http/url.h"
#include "rpc/client.h"
#include "rpc/server_url.h"
#include "term/control_echo.h"
#include "term/in_place_line.h"
#include "term/width.h"

namespace tovrenna {

namespace {

constexpr std::chrono::nanoseconds kRefreshPeriod{2000000000};
constexpr int64_t kBarWidth = 20;
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// Truncation toward zero. Doubles outside [-2^63, 2^63) have no int64 and a
// plain cast would be undefined; they (and NaN, which a reply cannot hold)
// read as the most negative value.
int64_t Truncated(double d) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return kInt64Min;
  return static_cast<int64_t>(d);
}

// The `result` member of an envelope; none when absent. A missing envelope
// (a null body) reads as an object without members.
JsonLookup ResultOf(const JsonDocument& doc) { return doc.root().Find("result"); }

JsonLookup NumberMember(const JsonLookup& object, std::string_view key) {
  if (!object) return {};
  JsonLookup v = object->Find(key);
  return v && v->is_number() ? v : JsonLookup();
}

// height * 100 / bestPeer, truncated, computed in 128 bits so no height
// overflows. Since height < bestPeer the quotient is below 100; only a
// hugely negative height can fall below the int64 range, and then it shows
// as INT64_MIN: meaningless either way, but never undefined.
int64_t PercentOf(int64_t height, int64_t bestPeer) {
  if (bestPeer < 1) return 0;
  __extension__ typedef __int128 Wide;
  const Wide q = static_cast<Wide>(height) * 100 / bestPeer;
  return q < kInt64Min ? kInt64Min : static_cast<int64_t>(q);
}

void AppendDecimal(std::string& out, int64_t n) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;  // cannot fail: 24 bytes hold any int64_t
  out.append(buf, end);
}

// `shown`: the server URL with its password masked.
std::string OfflineLine(std::string_view shown) {
  std::string line = "\r[offline] node not responding at ";
  line.append(shown);
  line.append(" \xE2\x80\x94 is the service running?");
  line.append(16, ' ').push_back('\r');
  return line;
}

bool Readable(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// The server URL as every refresh of a run uses it: parsed, and masked for
// the offline line, once.
struct StatusTarget {
  explicit StatusTarget(std::string_view rpcURL)
      : server(ParseServerURL(rpcURL)), shown(server.ok() ? server.value().shown : MaskURLPassword(rpcURL)) {}

  Result<ServerURL> server;  // a failure is what every call to it gives
  std::string shown;
};

Result<JsonDocument> Call(const StatusTarget& target, std::string_view method, int cancel_fd) {
  static const std::vector<JsonValue> kNoParams;
  if (!target.server.ok()) return target.server.error();
  return callRPC(target.server.value(), method, &kNoParams, cancel_fd);
}

// The syncing, mining or relay line from two successful calls.
std::string OnlineLine(const JsonDocument& mining, const JsonDocument& peers) {
  JsonLookup minfo = ResultOf(mining);
  if (minfo && !minfo->is_object()) minfo = JsonLookup();
  const JsonLookup blocks = NumberMember(minfo, "blocks");
  const JsonLookup rate = NumberMember(minfo, "hashespersec");
  const JsonLookup gen = minfo ? minfo->Find("generate") : JsonLookup();
  const int64_t height = blocks ? Truncated(blocks->number()) : 0;
  const int64_t hps = rate ? Truncated(rate->number()) : 0;
  const bool generate = gen && gen->is_bool() && gen->boolean();

  JsonItems pinfo;
  if (const JsonLookup r = ResultOf(peers); r && r->is_array()) {
    pinfo = r->items();
  }
  // Peers of any kind count; only objects with a numeric startheight can
  // raise the best height, and nothing lowers it below 0.
  int64_t bestPeer = 0;
  for (const JsonValue& peer : pinfo) {
    if (!peer.is_object()) continue;
    if (const JsonLookup sh = NumberMember(JsonLookup(peer), "startheight")) {
      const int64_t h = Truncated(sh->number());
      if (h > bestPeer) bestPeer = h;
    }
  }
  const auto peerCount = static_cast<int64_t>(pinfo.size());

  std::string line;
  line.reserve(160);
  if (height < bestPeer) {
    const int64_t pct = PercentOf(height, bestPeer);
    line.append("\r[syncing] block ").append(humanInt(height));
    line.append(" / ").append(humanInt(bestPeer)).append("  (");
    AppendDecimal(line, pct);
    line.append("%)  ").append(progressBar(pct, kBarWidth)).append("  peers=");
    AppendDecimal(line, peerCount);
    line.append(8, ' ');
  } else if (generate) {
    line.append("\r[mining]  height=").append(humanInt(height));
    line.append("  hashrate=").append(humanHashrate(hps)).append("  peers=");
    AppendDecimal(line, peerCount);
    line.append(25, ' ');
  } else {
    line.append("\r[relay]   height=").append(humanInt(height)).append("  peers=");
    AppendDecimal(line, peerCount);
    line.append("  (mining disabled)").append(24, ' ');
  }
  line.push_back('\r');
  return line;
}

// `screen` keeps what the last line drew, so that on a terminal the next
// one covers it.
void Refresh(const StatusTarget& target, int cancel_fd, InPlaceLine* screen) {
  // A signal during a refresh abandons it without a line: the calls failed
  // because we gave up on them, not because the node is down, so an offline
  // line would misreport the node. The last line stays on screen and the
  // loop's final line feed follows at once.
  Result<JsonDocument> mining = Call(target, "getmininginfo", cancel_fd);
  if (Readable(cancel_fd)) return;
  Result<JsonDocument> peers = Call(target, "getpeerinfo", cancel_fd);
  if (Readable(cancel_fd)) return;
  // Why a call failed is not shown: the line only says the node is not there.
  std::string line = mining.ok() && peers.ok() ? OnlineLine(mining.value(), peers.value()) : OfflineLine(target.shown);
  // On a terminal the line is cut to its width, read afresh each time, so
  // that it never wraps; elsewhere (width 0) the bytes stay as they are.
  line = screen->Fit(line, TerminalColumns(STDOUT_FILENO));
  // One write per line: it ends without a newline, so a buffered stream
  // would hold it back, and a split write could show half a line.
  WriteStdout(line);
}

}  // namespace

std::string StatusLine(std::string_view rpcURL, const Result<JsonDocument>& mining,
                       const Result<JsonDocument>& peers) {
  if (!mining.ok() || !peers.ok()) return OfflineLine(MaskURLPassword(rpcURL));
  return OnlineLine(mining.value(), peers.value());
}

void printStatusOnce(std::string_view rpcURL, int cancel_fd) {
  InPlaceLine screen;
  Refresh(StatusTarget(rpcURL), cancel_fd, &screen);
}

Error cmdStatus(std::string_view rpcURL) {
  // The signals are subscribed before the first Call, so Ctrl-C during the
  // very first refresh is caught too. The timer (declared last) is stopped
  // first on every way out.
  Result<SignalQueue> signals = SignalQueue::Subscribe();
  if (!signals.ok()) return Error::Wrap("status", signals.error());
  // Put back on every way out; taken after the subscription, so a signal
  // cannot end the process with the terminal changed.
  const ControlEchoOff quietTerminal(STDIN_FILENO);
  Result<PeriodicTimer> timer = PeriodicTimer::Start(kRefreshPeriod);
  if (!timer.ok()) return Error::Wrap("status", timer.error());

  // The signal descriptor doubles as the calls' cancel descriptor: it turns
  // readable the moment a signal is pending, which is what ends a call to a
  // node that accepted the connection and never answers.
  const int cancel_fd = signals.value().fd();
  const StatusTarget target(rpcURL);
  InPlaceLine screen;
  Refresh(target, cancel_fd, &screen);
  for (;;) {
    Result<Wake> wake = WaitForTickOrSignal(timer.value(), signals.value());
    if (!wake.ok()) {
      WriteStdout("\n");
      return Error::Wrap("status", wake.error());
    }
    if (wake.value() == Wake::kSignal) break;
    Refresh(target, cancel_fd, &screen);
  }
  WriteStdout("\n");
  return Error();
}

}  // namespace tovrenna

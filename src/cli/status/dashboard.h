// The live status line.
#ifndef TOVRENNA_CLI_STATUS_DASHBOARD_H_
#define TOVRENNA_CLI_STATUS_DASHBOARD_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace tovrenna {

/// Shows one status line at once and a new one on every tick of a 2-second
/// fixed-schedule timer until SIGINT or SIGTERM, then a line feed. From the
/// call on, those two signals no longer end the process (the subscription
/// lasts until it exits); a signal during a refresh abandons that refresh at
/// once. On a terminal each line is cut to the terminal's width less one
/// column, read again at every refresh, so that it stays on one row; a
/// pipe or a file gets the lines byte for byte as StatusLine makes them.
/// While it runs, a terminal on standard input does not echo control
/// characters, so Ctrl-C leaves the last line whole.
/// Returns success after a signal; fails only when the operating system
/// refuses the signal descriptor, the timer or the wait ("status: %w").
Error cmdStatus(std::string_view rpcURL);

/// One refresh: getmininginfo, then getpeerinfo (each with []), then one
/// status line written to standard output in a single write (cut to the
/// width of a terminal, as cmdStatus does). `cancel_fd` is
/// passed to callRPC (-1 for none); when it is readable after either call,
/// the refresh is abandoned and writes nothing.
void printStatusOnce(std::string_view rpcURL, int cancel_fd = -1);

/// The line for one refresh from the outcomes of the two calls: "\r", one of
/// the offline, syncing, mining or relay formats, its trailing spaces, "\r";
/// no newline. Either call failing gives the offline line with `rpcURL`'s
/// password shown as "***". Members of the wrong kind read as absent;
/// numbers truncate toward zero, and those outside [-2^63, 2^63) read as
/// INT64_MIN. Pure: it only reads the two outcomes.
std::string StatusLine(std::string_view rpcURL, const Result<JsonDocument>& mining,
                       const Result<JsonDocument>& peers);

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_STATUS_DASHBOARD_H_

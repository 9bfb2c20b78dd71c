#!/usr/bin/env python3
"""Prints the benchmark table from hyperfine's JSON exports and peak RSS.

    report.py BODY_BYTES BIG_JSON SMALL_JSON RSS_CLI_KB RSS_JQ_KB ENDLESS_JSON RSS_ENDLESS_KB CPU_JSON CPUS \
        ONEOFF_JSON IDLE_SECONDS

ONEOFF_JSON is oneoff.py's record of the getblock runs of tovrenna-cli and
of curl -o /dev/null, each after IDLE_SECONDS of idle, in turns: the
headline figures, as an operator meets them. BIG_JSON holds, in this order, the getblock runs of tovrenna-cli, of
curl | jq -S . and of curl -o /dev/null; SMALL_JSON the getinfo runs of
tovrenna-cli and of curl; ENDLESS_JSON the getblockcount runs of
tovrenna-cli against a complete reply followed by an endless stream, and
RSS_ENDLESS_KB its peak RSS there; CPU_JSON cputime.py's record of the
getblock runs of tovrenna-cli alone; CPUS how many processors the run was
held to. The wall-time targets are those of two processors where the run had
no more, and the CPU-time target holds there only: on more processors, CPU
time that buys wall time is fine. Exit status 1 when a target is missed.
"""

import json
import statistics
import sys

MIB = 1 << 20


def medians(path):
    """(median wall time, mean user+system CPU time) per command."""
    with open(path) as f:
        return [(r["median"], r["user"] + r["system"]) for r in json.load(f)["results"]]


def own_runs(path):
    """(runs, and the medians of wall, user+system, user and system time)."""
    with open(path) as f:
        runs = json.load(f)["runs"]
    return (len(runs), statistics.median(r["wall"] for r in runs),
            statistics.median(r["user"] + r["system"] for r in runs),
            statistics.median(r["user"] for r in runs), statistics.median(r["system"] for r in runs))


def oneoff(path, name):
    """(runs, and the medians of wall, user+system and peak RSS in bytes) of one command."""
    with open(path) as f:
        runs = json.load(f)[name]
    return (len(runs), statistics.median(r["wall"] for r in runs),
            statistics.median(r["user"] + r["system"] for r in runs),
            statistics.median(r["maxrss_kib"] for r in runs) * 1024)


def secs(t):
    return "%.1f ms" % (t * 1e3) if t < 1 else "%.3f s" % t


def main(argv):
    if len(argv) != 12:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    body = int(argv[1])
    (cli, cli_cpu), (jq, jq_cpu), (floor, floor_cpu) = medians(argv[2])
    (info_cli, info_cli_cpu), (info_curl, info_curl_cpu) = medians(argv[3])
    rss_cli, rss_jq = int(argv[4]) * 1024, int(argv[5]) * 1024
    ((endless, endless_cpu),) = medians(argv[6])
    rss_endless = int(argv[7]) * 1024
    own, own_wall, own_cpu, own_user, own_sys = own_runs(argv[8])
    few = int(argv[9]) <= 2
    once_runs, once_cli, once_cli_cpu, once_cli_rss = oneoff(argv[10], "tovrenna-cli")
    _, once_curl, once_curl_cpu, _ = oneoff(argv[10], "curl")
    idle = float(argv[11])

    speedup = jq / cli
    over_floor = cli / floor
    rss_factor = 1.25 if body >= 256 * MIB else 1.45
    rss_limit = rss_factor * body
    speedup_goal, floor_goal = (25, 2.5) if few else (30, 2.0)
    # 0.18 s of CPU time for 64 MiB, in proportion for another size.
    cpu_limit = 0.18 * body / (64 * MIB)
    info_ratio = info_cli / info_curl
    once_ratio = once_cli / once_curl
    rows = [
        ("one-off getblock %.0f MiB: tovrenna-cli" % (body / MIB), secs(once_cli), secs(once_cli_cpu),
         "%.2fx body" % (once_cli_rss / body), "<= %.2fx body" % rss_factor, once_cli_rss <= rss_limit),
        ("one-off getblock: curl -o /dev/null", secs(once_curl), secs(once_curl_cpu), "", "", None),
        ("one-off over curl's one-off transfer", "", "", "%.2fx" % once_ratio, "<= %.1fx" % floor_goal,
         once_ratio <= floor_goal),
        ("back to back getblock: tovrenna-cli", secs(cli), secs(cli_cpu), "", "", None),
        ("getblock: tovrenna-cli alone, user + sys", secs(own_wall),
         "%s (%s + %s)" % (secs(own_cpu), secs(own_user), secs(own_sys)), "",
         "<= %s cpu" % secs(cpu_limit) if few else "", (own_cpu <= cpu_limit) if few else None),
        ("getblock: curl | jq -S .", secs(jq), secs(jq_cpu), "", "", None),
        ("getblock: curl -o /dev/null (floor)", secs(floor), secs(floor_cpu), "", "", None),
        ("speed-up over curl | jq", "", "", "%.1fx" % speedup, ">= %dx" % speedup_goal, speedup >= speedup_goal),
        ("time over transfer floor", "", "", "%.2fx" % over_floor, "<= %.1fx" % floor_goal,
         over_floor <= floor_goal),
        ("peak RSS tovrenna-cli", "%.1f MiB" % (rss_cli / MIB), "", "%.2fx body" % (rss_cli / body),
         "<= %.2fx body" % rss_factor, rss_cli <= rss_limit),
        ("peak RSS jq -S .", "%.1f MiB" % (rss_jq / MIB), "", "%.2fx body" % (rss_jq / body), "", None),
        ("getinfo: tovrenna-cli", secs(info_cli), secs(info_cli_cpu), "", "", None),
        ("getinfo: curl", secs(info_curl), secs(info_curl_cpu), "", "", None),
        ("getinfo over curl", "", "", "%.2fx" % info_ratio, "<= 1.1x", info_ratio <= 1.1),
        ("getblockcount, reply + endless stream", secs(endless), secs(endless_cpu), "", "<= 0.1 s",
         endless <= 0.1),
        ("peak RSS tovrenna-cli, endless stream", "%.1f MiB" % (rss_endless / MIB), "", "", "< 32 MiB",
         rss_endless < 32 * MIB),
    ]
    head = ("measure", "median / peak", "cpu", "ratio", "target", "")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(5)]
    line = "  ".join("%%-%ds" % w for w in widths) + "  %s"
    print((line % head).rstrip())
    for r in rows:
        verdict = "" if r[5] is None else ("PASS" if r[5] else "FAIL")
        print((line % (r[:5] + (verdict,))).rstrip())
    print("(RSS limit for this body: %.1f MiB; the one-off peak is the median of its runs)" % (rss_limit / MIB))
    print("(one-off: %d runs each of tovrenna-cli and curl in turns, each after %.0f s idle)" % (once_runs, idle))
    print("(targets use the wall-clock medians; cpu is hyperfine's mean of user+system, of the whole pipeline"
          " for curl | jq)")
    print("(tovrenna-cli alone: %d more runs without hyperfine or a shell, each figure a median of"
          " its own)" % own)
    return 0 if all(r[5] is not False for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

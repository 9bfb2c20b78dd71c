#!/usr/bin/env python3
"""Runs a command several times and records its own CPU time.

    cputime.py RUNS OUT_JSON COMMAND [ARGS...]

Each run starts COMMAND directly (no shell) with its standard output on
/dev/null and waits for it with wait4, which gives that process's user and
system time (all its threads, microsecond resolution) apart from anything
else on the machine. One unrecorded run goes first, as hyperfine's warm-up
does. OUT_JSON gets {"runs": [{"wall": s, "user": s, "system": s}, ...]}.
Exit status 1 when a run does not end with status 0.
"""

import json
import os
import sys
import time


def run_once(argv):
    """(wall, user, system) seconds of one run; None when it failed."""
    to_null = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=to_null)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        return None
    return wall, usage.ru_utime, usage.ru_stime


def main(argv):
    if len(argv) < 4 or not argv[1].isdigit() or int(argv[1]) < 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    runs, out, command = int(argv[1]), argv[2], argv[3:]
    results = []
    for i in range(runs + 1):
        r = run_once(command)
        if r is None:
            print("cputime.py: %s failed" % " ".join(command), file=sys.stderr)
            return 1
        if i > 0:
            results.append({"wall": r[0], "user": r[1], "system": r[2]})
    with open(out, "w") as f:
        json.dump({"runs": results}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

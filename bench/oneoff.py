#!/usr/bin/env python3
"""Times one-off runs: each command after the machine has idled.

    oneoff.py RUNS IDLE_SECONDS OUT_JSON -- NAME COMMAND... [-- NAME COMMAND...]

An operator runs one large call now and then, not the same call ten times
a second. Memory that a process just freed comes back cheaply to the next
one, while fresh memory after a pause can cost far more on a virtual
machine (its host takes freed memory back). So before every run this
sleeps IDLE_SECONDS, and the commands take turns (A B A B ...), so that
none starts right after itself.

Each run starts the command directly (no shell) with its standard output
on /dev/null and waits for it with wait4: wall time, the process's own
user and system time, and its peak resident set. OUT_JSON gets
{"NAME": [{"wall": s, "user": s, "system": s, "maxrss_kib": n}, ...], ...}.
Exit status 1 when a run does not end with status 0.
"""

import json
import os
import sys
import time


def run_once(argv):
    """One run's figures; None when it failed."""
    to_null = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=to_null)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        return None
    return {"wall": wall, "user": usage.ru_utime, "system": usage.ru_stime, "maxrss_kib": usage.ru_maxrss}


def parse(argv):
    """(runs, idle, out, [(name, command), ...]) or None."""
    if len(argv) < 7 or argv[4] != "--" or not argv[1].isdigit() or int(argv[1]) < 1:
        return None
    try:
        idle = float(argv[2])
    except ValueError:
        return None
    commands, current = [], []
    for a in argv[5:] + ["--"]:
        if a != "--":
            current.append(a)
            continue
        if len(current) < 2:
            return None
        commands.append((current[0], current[1:]))
        current = []
    return int(argv[1]), idle, argv[3], commands


def main(argv):
    parsed = parse(argv)
    if parsed is None:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    runs, idle, out, commands = parsed
    results = {name: [] for name, _ in commands}
    for _ in range(runs):
        for name, command in commands:
            time.sleep(idle)
            r = run_once(command)
            if r is None:
                print("oneoff.py: %s failed" % " ".join(command), file=sys.stderr)
                return 1
            results[name].append(r)
    with open(out, "w") as f:
        json.dump(results, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Interleaved timing of a few commands, as bench/run.sh uses it.

    bench/measure.py OUT.json RUNS CLEAN CPU NAME COMMAND [NAME COMMAND ...]

Each round runs every command once, in an order that rotates from round to round, so a slow
spell of a shared machine falls on all of them alike; one untimed warm-up round comes first.
CLEAN is removed before every run (the output tree). CPU is a core number to pin each command
to, or "-" for no pinning; a COMMAND is split like a shell word list and may start with
"@all " to run unpinned whatever CPU says (a peer on all cores), or "@cpus=A-B " (or
"@cpus=A,B,C ") to run on that set of cores. An "@env=NAME=VALUE " prefix sets a variable for
that command only. Per run it records wall time
and, from wait4, user and system time, minor page faults and peak RSS. OUT.json holds the runs
and the median of each figure per command.
"""

import json
import os
import shlex
import statistics
import subprocess
import sys
import time


def remove(tree):
    # rm is several times faster than shutil.rmtree on a tree of 100,000 directories.
    subprocess.run(["rm", "-rf", "--", tree], check=True)


def run_once(argv, cpus, env):
    def pin():
        if cpus is not None:
            os.sched_setaffinity(0, cpus)

    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=pin,
                             env=dict(os.environ, **env))
    stderr = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"measure: {shlex.join(argv)} failed ({child.returncode}):\n{stderr.decode(errors='replace')}")
    return {"wall": wall, "user": usage.ru_utime, "system": usage.ru_stime,
            "minor_faults": usage.ru_minflt, "max_rss_kb": usage.ru_maxrss}


def cpu_set(text):
    cores = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return cores


def main():
    if len(sys.argv) < 7 or (len(sys.argv) - 5) % 2:
        sys.exit(__doc__)
    out, runs, clean, cpu = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    cpu = None if cpu == "-" else int(cpu)
    commands = []
    for i in range(5, len(sys.argv), 2):
        text = sys.argv[i + 1]
        pinned = None if cpu is None else {cpu}
        env = {}
        while text.startswith("@"):
            word, _, text = text.partition(" ")
            if word == "@all":
                pinned = None
            elif word.startswith("@cpus="):
                pinned = cpu_set(word[len("@cpus="):])
            elif word.startswith("@env="):
                name, _, value = word[len("@env="):].partition("=")
                env[name] = value
            else:
                sys.exit(f"measure: unknown prefix {word}")
        commands.append((sys.argv[i], shlex.split(text), pinned, env))

    results = {name: [] for name, _, _, _ in commands}
    for round_number in range(runs + 1):
        shift = round_number % len(commands)
        for name, argv, pinned, env in commands[shift:] + commands[:shift]:
            remove(clean)
            figures = run_once(argv, pinned, env)
            if round_number > 0:
                results[name].append(figures)
    remove(clean)

    summary = {}
    for name, figures in results.items():
        summary[name] = {key: statistics.median(run[key] for run in figures) for key in figures[0]}
        summary[name]["runs"] = figures
    with open(out, "w") as f:
        json.dump(summary, f, indent=1)
    for name, figures in summary.items():
        print(f"{name:>16}: {figures['wall']:.3f} s wall, {figures['user']:.3f} s user, "
              f"{figures['system']:.3f} s sys, {figures['minor_faults']:.0f} minor faults, "
              f"{figures['max_rss_kb'] / 1024:.1f} MiB (medians of {runs})", file=sys.stderr)


if __name__ == "__main__":
    main()

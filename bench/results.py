#!/usr/bin/env python3
"""Write bench/results.md from the figures bench/run.sh collected.

    bench/results.py DATA RESULTS SIZES TEST_SIZE CPU QUICK HAVE_VERDEL
"""

import datetime
import json
import os
import platform
import subprocess
import sys


def env(data, n):
    values = {}
    with open(os.path.join(data, f"{n}.env")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            values[key] = int(value)
    return values


def figures(data, n):
    with open(os.path.join(data, f"{n}.json")) as f:
        return json.load(f)


def mib(value):
    return f"{value / 1048576:.1f}"


def machine():
    name = ""
    try:
        with open("/proc/cpuinfo") as f:
            name = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "")
    except OSError:
        pass
    return name


def commit_of(path):
    try:
        return subprocess.run(["git", "-C", path, "rev-parse", "--short", "HEAD"],
                              capture_output=True, text=True).stdout.strip()
    except OSError:
        return ""


def main():
    data, results, sizes, test_size, cpu, quick, have_verdel = sys.argv[1:8]
    sizes = [int(n) for n in sizes.split()]
    test_size = int(test_size)
    rows = [(n, figures(data, n), env(data, n)) for n in sizes]
    # Time per page is compared with 10,000 pages when that size ran, else with the smallest.
    base_n, base, _ = next((r for r in rows if r[0] == 10000), rows[0])

    cpu_name, commit = machine(), commit_of(os.path.dirname(results))
    out = ["# Build benchmark", ""]
    out.append(f"Date {datetime.datetime.now().astimezone():%Y-%m-%d %H:%M %Z}, {os.cpu_count()} cores"
               + (f" ({cpu_name})" if cpu_name else "") + f", {platform.system()} {platform.release()}"
               + (f", commit {commit}" if commit else "") + (", quick run" if quick == "1" else "") + ".")
    out.append("")
    out.append("Medians of interleaved rounds (each command once per round, the order rotating; one "
               "warm-up round; the output tree removed before each run; "
               + ("no core pinning" if cpu == "-" else f"every run but Hugo's all-core one pinned to core {cpu}")
               + "). User and system time, minor page faults and peak RSS come from wait4. The floor does "
               "the build's file-system work and nothing else: reads the configuration, every data file, "
               "page and the page's layout, creates each directory, writes each index.html with the size "
               "the build wrote, copies copy_files.")
    if have_verdel != "yes":
        out += ["", "**verdel was not built: only the floor was measured.**"]
    out.append("")
    out.append(f"| N | verdel s | floor s | verdel/floor | verdel user s | verdel sys s | floor user s | floor sys s "
               f"| verdel minor faults | floor minor faults | verdel per page vs {base_n:,} | verdel RSS MiB "
               f"| index.html written MiB | RSS − written MiB |")
    out.append("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for n, runs, values in rows:
        verdel, floor = runs.get("verdel build"), runs["io_floor"]
        written = values.get("verdel_bytes", values.get("floor_bytes", 0))
        cells = [f"{n:,}"]
        if verdel:
            per_page = None
            if "verdel build" in base:
                per_page = (verdel["wall"] / n) / (base["verdel build"]["wall"] / base_n)
            rss = verdel["max_rss_kb"] * 1024
            cells += [f"{verdel['wall']:.3f}", f"{floor['wall']:.3f}", f"{verdel['wall'] / floor['wall']:.2f}x",
                      f"{verdel['user']:.3f}", f"{verdel['system']:.3f}", f"{floor['user']:.3f}",
                      f"{floor['system']:.3f}", f"{verdel['minor_faults']:,.0f}", f"{floor['minor_faults']:,.0f}",
                      f"{per_page:.2f}" if per_page else "-", mib(rss), mib(written), mib(rss - written)]
        else:
            cells += ["-", f"{floor['wall']:.3f}", "-", "-", "-", f"{floor['user']:.3f}", f"{floor['system']:.3f}",
                      "-", f"{floor['minor_faults']:,.0f}", "-", "-", mib(written), "-"]
        out.append("| " + " | ".join(cells) + " |")

    cores = [(n, runs) for n, runs, _ in rows if "verdel build all cores" in runs]
    if cores:
        out += ["", "The same build on more cores, in the same rounds: four (`taskset` of the pinned core and "
                "the three below it) and all; the ratio is to the single-threaded floor.", ""]
        out.append("| N | one core s | four cores s | all cores s | one / floor | four / floor | all / floor "
                   "| four cores user s | four cores sys s | four cores RSS MiB |")
        out.append("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for n, runs in cores:
            one, floor, every = runs["verdel build"], runs["io_floor"], runs["verdel build all cores"]
            four = runs.get("verdel build 4 cores")
            out.append("| " + " | ".join([
                f"{n:,}", f"{one['wall']:.3f}", f"{four['wall']:.3f}" if four else "-", f"{every['wall']:.3f}",
                f"{one['wall'] / floor['wall']:.2f}x", f"{four['wall'] / floor['wall']:.2f}x" if four else "-",
                f"{every['wall'] / floor['wall']:.2f}x", f"{four['user']:.3f}" if four else "-",
                f"{four['system']:.3f}" if four else "-", mib(four["max_rss_kb"] * 1024) if four else "-",
            ]) + " |")

    out.append("")
    test_row = next((r for r in rows if r[0] == test_size), None)
    if test_row and "verdel test" in test_row[1]:
        test, build = test_row[1]["verdel test"]["wall"], test_row[1]["verdel build"]["wall"]
        out.append(f"`verdel test` at {test_size:,} pages: {test:.3f} s, {test / build:.2f}x `verdel build`.")
    else:
        out.append("`verdel test`: not measured.")
    if test_row and "verdel-dev check" in test_row[1]:
        check, build = test_row[1]["verdel-dev check"], test_row[1]["verdel build"]
        out.append(f"`verdel-dev check` at {test_size:,} pages, pinned to the same core: {check['wall']:.3f} s, "
                   f"{check['user']:.3f} s user against the build's {build['user']:.3f} s "
                   f"({check['user'] / build['user']:.2f}x).")

    peers = [(n, runs) for n, runs, _ in rows if "hugo one core" in runs]
    if peers:
        out += ["", "Hugo (`hugo --quiet` on the same site as a Hugo project made by `bench/hugo_site`), "
                "in the same rounds:", ""]
        out.append("| N | hugo all cores s | hugo one core s | verdel s | all cores / verdel | one core / verdel "
                   "| hugo RSS MiB | verdel RSS MiB |")
        out.append("|---:|---:|---:|---:|---:|---:|---:|---:|")
        for n, runs in peers:
            every, one, verdel = runs["hugo all cores"], runs["hugo one core"], runs.get("verdel build")
            out.append("| " + " | ".join([
                f"{n:,}", f"{every['wall']:.3f}", f"{one['wall']:.3f}",
                f"{verdel['wall']:.3f}" if verdel else "-",
                f"{every['wall'] / verdel['wall']:.2f}x" if verdel else "-",
                f"{one['wall'] / verdel['wall']:.2f}x" if verdel else "-",
                mib(max(every["max_rss_kb"], one["max_rss_kb"]) * 1024),
                mib(verdel["max_rss_kb"] * 1024) if verdel else "-",
            ]) + " |")
    with open(results, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

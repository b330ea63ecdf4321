#!/usr/bin/env bash
# Times `verdel build` against the I/O floor (io_floor) on generated sites and writes
# bench/results.md. Works from a fresh clone; when verdel does not build yet, only the floor
# is measured.
#
#   bench/run.sh [--sizes "1000 10000 100000"] [--quick] [--verdel PATH]
#
# --sizes   page counts to run (default 1000 10000 100000)
# --quick   smoke run: 1000 pages unless --sizes says otherwise, two timed runs, short
#           Google Benchmark runs
# --verdel  time this verdel binary instead of build/bench/verdel
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/bench
work=${TMPDIR:-/tmp}/verdel-bench
results=$root/bench/results.md
seed=1
sizes=""
quick=0
verdel=""

while [ $# -gt 0 ]; do
    case $1 in
        --sizes) sizes=${2:?--sizes needs a list of page counts}; shift 2 ;;
        --sizes=*) sizes=${1#--sizes=}; shift ;;
        --quick) quick=1; shift ;;
        --verdel) verdel=${2:?--verdel needs a path}; shift 2 ;;
        -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ -z "$sizes" ]; then
    if [ $quick = 1 ]; then sizes="1000"; else sizes="1000 10000 100000"; fi
fi
for n in $sizes; do
    case $n in ''|*[!0-9]*) echo "run.sh: not a page count: $n" >&2; exit 2 ;; esac
done

note() { printf '\n== %s\n' "$*" >&2; }

# Fewer runs for bigger sites: each 100k run writes a few hundred megabytes.
runs_for() {
    if [ $quick = 1 ]; then echo 2
    elif [ "$1" -le 1000 ]; then echo 10
    elif [ "$1" -le 10000 ]; then echo 5
    else echo 3
    fi
}

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

need_package() {  # need_package COMMAND PACKAGE
    command -v "$1" >/dev/null 2>&1 && return 0
    note "installing $2"
    as_root apt-get install -y "$2" || { as_root apt-get update && as_root apt-get install -y "$2"; }
}

# ---- build -------------------------------------------------------------------------------

note "building (cmake --workflow --preset bench)"
build_ok=1
(cd "$root" && cmake --workflow --preset bench) || build_ok=0
if [ $build_ok = 0 ]; then
    note "the full bench build failed; building whatever compiles"
    cmake --build "$build" -- -k 0 || true
fi
floor=$build/bench/io_floor
if [ ! -x "$floor" ]; then
    note "building io_floor on its own"
    cmake -S "$root" -B "$root/build/bench-tools" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVERDEL_TESTS=OFF -DVERDEL_BENCH=ON -DVERDEL_DEV=OFF
    cmake --build "$root/build/bench-tools" --target io_floor
    floor=$root/build/bench-tools/bench/io_floor
fi
if [ -n "$verdel" ]; then
    [ -x "$verdel" ] || { echo "run.sh: $verdel is not an executable" >&2; exit 2; }
    verdel=$(cd "$(dirname "$verdel")" && pwd)/$(basename "$verdel")
elif [ ! -x "$build/verdel" ]; then
    verdel=$build/verdel
    note "NOTE: $verdel was not built; timing io_floor alone and leaving verdel's columns empty"
    verdel=""
else
    verdel=$build/verdel
    [ $build_ok = 1 ] || note "NOTE: the build failed, so $verdel may be older than the sources"
fi

need_package hyperfine hyperfine
[ -x /usr/bin/time ] || need_package /usr/bin/time time

# ---- sites -------------------------------------------------------------------------------

mkdir -p "$work"
data=$work/data
rm -rf "$data"
mkdir -p "$data"
generator_hash=$(sha256sum "$root/bench/gen_site" | cut -d' ' -f1)

site_for() {  # generates the site once per generator version, size and seed
    local n=$1 site=$work/site-$1 stamp="$generator_hash $1 $seed"
    if [ ! -f "$work/site-$n.stamp" ] || [ "$(cat "$work/site-$n.stamp")" != "$stamp" ]; then
        note "generating $n pages in $site"
        rm -rf "$site" "$work/site-$n.stamp"
        "$root/bench/gen_site" "$site" "$n" --seed "$seed"
        python3 "$root/bench/check_site.py" "$site" >&2
        echo "$stamp" >"$work/site-$n.stamp"
    fi
}

peak_rss() {  # peak_rss OUTFILE COMMAND...: runs once on an empty output tree, prints kB
    local out=$1; shift
    /usr/bin/time -v -o "$out.time" "$@" >"$out.stdout" 2>"$out.stderr" || return 1
    sed -n 's/.*Maximum resident set size (kbytes): //p' "$out.time"
}

output_bytes() {
    find "$1/public" -name index.html -type f -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'
}

q() { printf '%q' "$1"; }

largest=0
for n in $sizes; do [ "$n" -gt "$largest" ] && largest=$n; done
test_size=$largest
for n in $sizes; do [ "$n" = 10000 ] && test_size=10000; done

# ---- measurements ------------------------------------------------------------------------

for n in $sizes; do
    site_for "$n"
    site=$work/site-$n
    prepare="rm -rf $(q "$site/public")"
    runs=$(runs_for "$n")
    : >"$data/$n.env"

    commands=()
    if [ -n "$verdel" ]; then
        rm -rf "$site/public"
        if rss=$(peak_rss "$data/$n.verdel" "$verdel" build "$site"); then
            echo "verdel_rss=$rss" >>"$data/$n.env"
            echo "verdel_bytes=$(output_bytes "$site")" >>"$data/$n.env"
            commands+=(-n "verdel build" "$(q "$verdel") build $(q "$site")")
        else
            note "verdel build failed on $n pages, leaving its row empty:"
            cat "$data/$n.verdel.stderr" >&2
        fi
    fi
    rm -rf "$site/public"
    rss=$(peak_rss "$data/$n.floor" "$floor" "$site")
    echo "floor_rss=$rss" >>"$data/$n.env"
    echo "floor_bytes=$(output_bytes "$site")" >>"$data/$n.env"
    commands+=(-n "io_floor" "$(q "$floor") $(q "$site")")

    note "timing $n pages ($runs runs each)"
    hyperfine --warmup 1 --runs "$runs" --prepare "$prepare" \
        --export-json "$data/$n.json" "${commands[@]}"

    if [ -n "$verdel" ] && [ "$n" = "$test_size" ] && grep -q verdel_rss "$data/$n.env"; then
        note "timing verdel test on $n pages"
        hyperfine --warmup 1 --runs "$runs" --prepare "$prepare" \
            --export-json "$data/test-$n.json" \
            -n "verdel test" "$(q "$verdel") test $(q "$site")" || note "verdel test failed on $n pages"
    fi
    rm -rf "$site/public"
done

# ---- results.md --------------------------------------------------------------------------

note "writing $results"
python3 - "$data" "$results" "$sizes" "$test_size" "$(nproc)" "$quick" "${verdel:+yes}" <<'EOF'
import datetime, json, os, platform, subprocess, sys

data, results, sizes, test_size, cores, quick, have_verdel = sys.argv[1:8]
sizes = [int(n) for n in sizes.split()]

def env(n):
    values = {}
    with open(os.path.join(data, f"{n}.env")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            values[key] = int(value)
    return values

def medians(name):
    path = os.path.join(data, name)
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        return {r["command"]: r["median"] for r in json.load(f)["results"]}

def mib(kb):
    return f"{kb / 1024:.1f}" if kb else "-"

rows = []
for n in sizes:
    times, values = medians(f"{n}.json"), env(n)
    rows.append((n, times.get("verdel build"), times.get("io_floor"), values))

base = min(sizes)
base_row = next(r for r in rows if r[0] == base)
def per_page(seconds, n, base_seconds):
    return f"{(seconds / n) / (base_seconds / base):.2f}" if seconds and base_seconds else "-"

cpu = ""
try:
    with open("/proc/cpuinfo") as f:
        cpu = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "")
except OSError:
    pass
try:
    commit = subprocess.run(["git", "-C", os.path.dirname(results), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
except OSError:
    commit = ""

out = ["# Build benchmark", ""]
out.append(f"Date {datetime.datetime.now().astimezone():%Y-%m-%d %H:%M %Z}, {cores} cores"
           + (f" ({cpu})" if cpu else "") + f", {platform.system()} {platform.release()}"
           + (f", commit {commit}" if commit else "") + (", quick run" if quick == "1" else "") + ".")
out.append("")
out.append("Median wall time of a warm-cache run with the output tree removed before each run "
           "(hyperfine); peak RSS of one run (`/usr/bin/time -v`). The floor only reads each page "
           "and its layout, creates the page's directory and writes an index.html of the page's size.")
if not have_verdel:
    out += ["", "**verdel was not built: only the floor was measured.**"]
out.append("")
out.append(f"| N | verdel s | floor s | verdel pages/s | floor pages/s | verdel RSS MiB | floor RSS MiB "
           f"| verdel/floor | verdel per page vs {base} | floor per page vs {base} | index.html written MiB |")
out.append("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for n, verdel, floor, values in rows:
    written = values.get("verdel_bytes", values.get("floor_bytes", 0))
    out.append("| " + " | ".join([
        f"{n:,}",
        f"{verdel:.3f}" if verdel else "-",
        f"{floor:.3f}" if floor else "-",
        f"{n / verdel:,.0f}" if verdel else "-",
        f"{n / floor:,.0f}" if floor else "-",
        mib(values.get("verdel_rss")),
        mib(values.get("floor_rss")),
        f"{verdel / floor:.1f}x" if verdel and floor else "-",
        per_page(verdel, n, base_row[1]),
        per_page(floor, n, base_row[2]),
        f"{written / 1048576:.1f}",
    ]) + " |")

test = medians(f"test-{test_size}.json").get("verdel test")
build = next((r[1] for r in rows if r[0] == int(test_size)), None)
out.append("")
if test and build:
    out.append(f"`verdel test` at {int(test_size):,} pages: {test:.3f} s, {test / build:.2f}x `verdel build`.")
else:
    out.append("`verdel test`: not measured.")
with open(results, "w") as f:
    f.write("\n".join(out) + "\n")
EOF

# ---- Google Benchmarks -------------------------------------------------------------------

shopt -s nullglob
benches=("$build"/bench/*_bench)
{
    echo
    echo "## Library benchmarks"
    echo
    if [ ${#benches[@]} = 0 ]; then
        echo "None built."
    fi
} >>"$results"
for bench in "${benches[@]}"; do
    [ -x "$bench" ] || continue
    note "running $(basename "$bench")"
    flags=(--benchmark_color=false)
    [ $quick = 1 ] && flags+=(--benchmark_min_time=0.01)
    if output=$("$bench" "${flags[@]}" 2>/dev/null); then
        printf '%s\n\n```\n%s\n```\n\n' "\`$(basename "$bench")\`" "$output" >>"$results"
    else
        printf '%s failed (exit status %s).\n\n' "\`$(basename "$bench")\`" "$?" >>"$results"
    fi
done

note "done"
cat "$results"

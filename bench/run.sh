#!/usr/bin/env bash
# Times `verdel build` against the I/O floor (io_floor) on generated sites and writes
# bench/results.md. Works from a fresh clone; when verdel does not build yet, only the floor
# is measured.
#
#   bench/run.sh [--sizes "1000 10000 100000"] [--large] [--quick] [--verdel PATH]
#                [--peer hugo] [--cpu N|-] [--site-pages]
#
# --sizes   page counts to run (default 1000 10000 100000)
# --large   add the 200000-page site
# --quick   smoke run: 1000 pages unless --sizes says otherwise, two timed runs, short
#           Google Benchmark runs
# --verdel  time this verdel binary instead of build/bench/verdel
# --peer    also time hugo (when installed) on the same site as a Hugo project, on all cores
#           and on one core (sites of up to 100000 pages)
# --cpu     the core every single-core run is pinned to (default: the last one), - for none
# --site-pages  also time a site whose home page lists site.pages through escape against the
#           same site printing the raw values (at 10000 pages, or the largest size given)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/bench
work=${TMPDIR:-/tmp}/verdel-bench
results=$root/bench/results.md
seed=1
sizes=""
quick=0
verdel=""
peer=""
large=0
site_pages=0
cpu=$(( $(nproc) - 1 ))

while [ $# -gt 0 ]; do
    case $1 in
        --sizes) sizes=${2:?--sizes needs a list of page counts}; shift 2 ;;
        --sizes=*) sizes=${1#--sizes=}; shift ;;
        --quick) quick=1; shift ;;
        --site-pages) site_pages=1; shift ;;
        --verdel) verdel=${2:?--verdel needs a path}; shift 2 ;;
        --large) large=1; shift ;;
        --peer) peer=${2:?--peer needs a name}; shift 2 ;;
        --cpu) cpu=${2:?--cpu needs a core number or -}; shift 2 ;;
        -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ -z "$sizes" ]; then
    if [ $quick = 1 ]; then sizes="1000"; else sizes="1000 10000 100000"; fi
fi
[ $large = 1 ] && sizes="$sizes 200000"
case $peer in
    ''|hugo) ;;
    *) echo "run.sh: unknown peer $peer (only hugo)" >&2; exit 2 ;;
esac
if [ "$peer" = hugo ] && ! command -v hugo >/dev/null 2>&1; then
    echo "run.sh: --peer hugo needs hugo installed (apt-get install hugo)" >&2; exit 2
fi
case $cpu in -|[0-9]*) ;; *) echo "run.sh: not a core number: $cpu" >&2; exit 2 ;; esac
for n in $sizes; do
    case $n in ''|*[!0-9]*) echo "run.sh: not a page count: $n" >&2; exit 2 ;; esac
done

note() { printf '\n== %s\n' "$*" >&2; }

# Fewer runs for bigger sites: each 100k run writes a few hundred megabytes.
runs_for() {
    if [ $quick = 1 ]; then echo 2
    elif [ "$1" -le 1000 ]; then echo 10
    elif [ "$1" -le 10000 ]; then echo 5
    elif [ "$1" -le 100000 ]; then echo 3
    else echo 2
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
    runs=$(runs_for "$n")
    : >"$data/$n.env"
    commands=()
    floor_args=""
    if [ -n "$verdel" ]; then
        # One build first: it must succeed, and its output sizes are what the floor writes.
        rm -rf "$site/public"
        if "$verdel" build "$site" >"$data/$n.verdel.stdout" 2>"$data/$n.verdel.stderr"; then
            echo "verdel_bytes=$(output_bytes "$site")" >>"$data/$n.env"
            (cd "$site/public" && find . -name index.html -type f -printf '%P %s\n') >"$data/$n.sizes"
            floor_args=" --sizes $(q "$data/$n.sizes")"
            commands+=("verdel build" "$(q "$verdel") build $(q "$site")")
            # The same build on four cores (the pinned one and the three below it) and on all.
            if [ "$cpu" != - ] && [ "$cpu" -ge 3 ]; then
                commands+=("verdel build 4 cores" "@cpus=$((cpu - 3))-$cpu $(q "$verdel") build $(q "$site")")
            fi
            commands+=("verdel build all cores" "@all $(q "$verdel") build $(q "$site")")
            if [ "$n" = "$test_size" ]; then
                commands+=("verdel test" "$(q "$verdel") test $(q "$site")")
                dev=$(dirname "$verdel")/verdel-dev
                if [ -x "$dev" ]; then
                    commands+=("verdel-dev check" "$(q "$dev") check $(q "$site")")
                fi
            fi
        else
            note "verdel build failed on $n pages, leaving its row empty:"
            cat "$data/$n.verdel.stderr" >&2
        fi
    fi
    rm -rf "$site/public"
    "$floor" "$site" >/dev/null
    echo "floor_bytes=$(output_bytes "$site")" >>"$data/$n.env"
    commands+=("io_floor" "$(q "$floor") $(q "$site")$floor_args")
    if [ "$peer" = hugo ] && [ "$n" -le 100000 ]; then
        hugo_dir=$work/hugo-$n
        if [ ! -f "$hugo_dir.stamp" ] || [ "$(cat "$hugo_dir.stamp")" != "$(cat "$work/site-$n.stamp")" ]; then
            note "converting the $n-page site to a Hugo project"
            rm -f "$hugo_dir.stamp"
            "$root/bench/hugo_site" "$site" "$hugo_dir"
            cp "$work/site-$n.stamp" "$hugo_dir.stamp"
        fi
        hugo_command="hugo --quiet --source $(q "$hugo_dir") --destination $(q "$site/public")"
        commands+=("hugo all cores" "@all $hugo_command" "hugo one core" "$hugo_command")
    fi

    note "timing $n pages ($runs interleaved rounds, core $cpu)"
    python3 "$root/bench/measure.py" "$data/$n.json" "$runs" "$site/public" "$cpu" "${commands[@]}"
done

# ---- results.md --------------------------------------------------------------------------

note "writing $results"
python3 "$root/bench/results.py" "$data" "$results" "$sizes" "$test_size" "$cpu" "$quick" "${verdel:+yes}"

# ---- site.pages through escape -----------------------------------------------------------

if [ $site_pages = 1 ] && [ -n "$verdel" ]; then
    n=$test_size
    shared=$work/site-pages-out
    commands=()
    for variant in raw escape; do
        site=$work/site-pages-$variant-$n
        stamp="$generator_hash $n $seed $variant"
        if [ ! -f "$site.stamp" ] || [ "$(cat "$site.stamp")" != "$stamp" ]; then
            note "generating $n pages listing site.pages ($variant) in $site"
            rm -rf "$site" "$site.stamp"
            "$root/bench/gen_site" "$site" "$n" --seed "$seed" --home "site-$variant" --dist-dir "$shared"
            echo "$stamp" >"$site.stamp"
        fi
        commands+=("site.pages $variant" "$(q "$verdel") build $(q "$site")")
    done
    note "timing site.pages raw against escape at $n pages"
    python3 "$root/bench/measure.py" "$data/site-pages.json" "$(runs_for "$n")" "$shared" "$cpu" "${commands[@]}"
    python3 - "$data/site-pages.json" "$n" >>"$results" <<'PY'
import json, sys
figures = json.load(open(sys.argv[1]))
raw, escape = figures["site.pages raw"], figures["site.pages escape"]
print(f"\n## site.pages through escape\n\nA {int(sys.argv[2]):,}-page site whose home page lists every page "
      "(url and title) through `escape`, against the same site printing them raw (medians).\n")
print("| home page prints | wall s | user s | peak RSS MiB |\n|---|---|---|---|")
for name, row in (("raw values", raw), ("through escape", escape)):
    print(f"| {name} | {row['wall']:.3f} | {row['user']:.3f} | {row['max_rss_kb'] / 1024:.1f} |")
print(f"\nescape / raw: {escape['wall'] / raw['wall']:.3f}x wall, {escape['user'] / raw['user']:.3f}x user")
PY
fi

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

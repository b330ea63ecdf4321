#!/usr/bin/env bash
# Configures a Release build on a system where no mimalloc can be found (every search confined to
# an empty root): it must fail and name the package and the way out, and with
# -DVERDEL_MIMALLOC=OFF it must succeed.
#   mimalloc_check.sh SOURCE_DIR SCRATCH_DIR
set -u
source=$(cd "$1" && pwd)
scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch/empty"
nowhere=(-DCMAKE_FIND_ROOT_PATH="$scratch/empty" -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DVERDEL_DEV=OFF -DVERDEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release)
if cmake -S "$source" -B "$scratch/without" "${nowhere[@]}" >"$scratch/without.log" 2>&1; then
    echo "a Release build without mimalloc configured:"; cat "$scratch/without.log"; exit 1
fi
grep -q "libmimalloc-dev" "$scratch/without.log" && grep -q -- "-DVERDEL_MIMALLOC=OFF" "$scratch/without.log" \
    || { echo "the failure does not say what to do:"; cat "$scratch/without.log"; exit 1; }
cmake -S "$source" -B "$scratch/off" "${nowhere[@]}" -DVERDEL_MIMALLOC=OFF >"$scratch/off.log" 2>&1 \
    || { echo "-DVERDEL_MIMALLOC=OFF did not configure:"; cat "$scratch/off.log"; exit 1; }
echo "a Release build needs mimalloc or -DVERDEL_MIMALLOC=OFF"

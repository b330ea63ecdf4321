#!/usr/bin/env bash
# The fuzz run needs clang-16 and its runtime libraries. Without them the run is skipped, never failed.
set -uo pipefail

if command -v clang++-16 >/dev/null && dpkg-query -W -f='${Status}' libclang-rt-16-dev 2>/dev/null | grep -q 'install ok installed'; then
    exit 0
fi
echo "fuzz: installing clang-16 and libclang-rt-16-dev"
export DEBIAN_FRONTEND=noninteractive
if ! { apt-get update -q && apt-get install -y -q --no-install-recommends clang-16 libclang-rt-16-dev; } >/tmp/verdel-fuzz-setup.log 2>&1; then
    echo "fuzz: could not install clang-16, so the fuzz run will be skipped:"
    tail -5 /tmp/verdel-fuzz-setup.log
fi
exit 0

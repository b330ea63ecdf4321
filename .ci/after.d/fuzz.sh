#!/usr/bin/env bash
# Every fuzz target for a minute under ASan and UBSan. A finding fails CI; a machine without
# clang-16 skips the run with the reason.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v clang++-16 >/dev/null; then
    echo "fuzz: skipped, clang++-16 is not installed (see the set-up step's message)"
    exit 0
fi
if ! dpkg-query -W -f='${Status}' libclang-rt-16-dev 2>/dev/null | grep -q 'install ok installed'; then
    echo "fuzz: skipped, libclang-rt-16-dev (libFuzzer and the sanitizer runtimes) is not installed"
    exit 0
fi
bash fuzz/run.sh "${VERDEL_FUZZ_SECONDS:-60}"

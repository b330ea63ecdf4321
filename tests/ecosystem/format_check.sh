#!/usr/bin/env bash
# The tree keeps the one formatting of .clang-format: every tracked C++ file is as clang-format-16
# would write it. Skips (77) without clang-format-16 or outside a git checkout.
#   format_check.sh ROOT
set -u
root=$1
if ! command -v clang-format-16 >/dev/null; then
    echo "skipped: clang-format-16 is not installed (Debian package clang-format-16)"
    exit 77
fi
cd "$root" || exit 1
if ! files=$(git ls-files '*.cpp' '*.h' 2>/dev/null) || [ -z "$files" ]; then
    echo "skipped: $root is not a git checkout"
    exit 77
fi
# shellcheck disable=SC2086
if ! clang-format-16 --dry-run --Werror $files; then
    echo "not formatted: run clang-format-16 -i \$(git ls-files '*.cpp' '*.h')"
    exit 1
fi
echo "every C++ file is formatted"

#!/usr/bin/env bash
# The starter site in headless Chromium, on the Debug build the test run made. A machine without
# Chromium skips it with the reason; a failed page fails CI.
set -uo pipefail
cd "$(dirname "$0")/../.."

bash tests/browser/run.sh build/dev/verdel
status=$?
if ((status == 77)); then
    echo "browser: skipped, see the reason above"
    exit 0
fi
exit $status

#!/usr/bin/env bash
# Builds the starter site, serves it on the loopback interface and loads pages in headless
# Chromium: every request the browser makes must succeed, and a screenshot is saved.
# CI runs it after the tests when Chromium is installed (.ci/after.d/browser.sh).
#   tests/browser/run.sh [VERDEL] [SCREENSHOT_DIR]
# VERDEL defaults to build/dev/verdel, SCREENSHOT_DIR to ${TMPDIR:-/tmp}/verdel-browser.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
verdel=$(realpath "${1:-$root/build/dev/verdel}")
shots=$(realpath -m "${2:-${TMPDIR:-/tmp}/verdel-browser}")
browser=$(command -v chromium || command -v chromium-browser || true)
[[ -n $browser ]] || { echo "Chromium is not installed (Debian package chromium)"; exit 77; }
[[ -x $verdel ]] || { echo "no verdel binary at $verdel"; exit 1; }

work=$(mktemp -d)
server=
# Runs on every exit and must not fail itself: under set -e a failing command here would end
# the script before the folder is removed, with the killed server's status (143).
cleanup() {
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cp -r "$root/examples/starter" "$work/starter"
rm -rf "$work/starter/public"
(cd "$work" && "$verdel" build starter)

# Port 0 lets the system pick a free port; the server names it in its first line.
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/starter/public" >"$work/server.out" 2>"$work/server.log" &
server=$!
for _ in $(seq 50); do
    port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.out")
    [[ -n $port ]] && break
    sleep 0.1
done
[[ -n ${port:-} ]] || { echo "the server did not start"; cat "$work/server.log"; exit 1; }

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --hide-scrollbars --window-size=1280,1400)
[[ $(id -u) == 0 ]] && flags+=(--no-sandbox)
mkdir -p "$shots"
status=0
for page in / /posts/writing-pelta /archive; do
    name=$(tr -c 'a-z0-9\n' '-' <<<"${page#/}")
    name=${name:-home}
    profile=$(mktemp -d -p "$work")
    : >"$work/server.log"
    "$browser" "${flags[@]}" --user-data-dir="$profile" --enable-logging=stderr --v=0 \
        --screenshot="$shots/$name.png" "http://127.0.0.1:$port$page" >"$work/browser.out" 2>&1 || true
    sleep 0.2
    # The server logs one line per request: "GET /path HTTP/1.1" STATUS.
    requests=$(grep -c '"GET ' "$work/server.log" || true)
    failed=$(grep -E '"GET [^"]*" ([45][0-9][0-9])' "$work/server.log" || true)
    console=$(grep -E 'Failed to load resource|net::ERR_' "$work/browser.out" || true)
    if [[ ! -s $shots/$name.png || $requests == 0 || -n $failed || -n $console ]]; then
        echo "$page: $requests requests"
        [[ -n $failed ]] && echo "failed requests:" && echo "$failed"
        [[ -n $console ]] && echo "browser errors:" && echo "$console"
        [[ -s $shots/$name.png ]] || echo "no screenshot"
        status=1
    else
        echo "$page: $requests requests, all served; screenshot $shots/$name.png"
    fi
done

# Character references in a link's address reach the browser decoded: &lowbar; and &num; in the
# post's link to Wikipedia become _ and #.
dom=$("$browser" "${flags[@]}" --user-data-dir="$(mktemp -d -p "$work")" --dump-dom \
    "http://127.0.0.1:$port/posts/writing-pelta" 2>/dev/null || true)
if grep -qF 'href="https://en.wikipedia.org/wiki/List_of_XML_and_HTML_character_entity_references#' <<<"$dom"; then
    echo "/posts/writing-pelta: character references in an address are decoded"
else
    echo "/posts/writing-pelta: the link with character references in its address is not decoded as expected"
    status=1
fi
exit $status

#!/usr/bin/env python3
"""Edit-to-reload latency and memory of `verdel-dev serve`.

    bench/serve_latency.py [--build build/bench] [--pages 10000] [--edits 40] [--rebuilds 1000]
                           [--post-edits 10] [--large-only] [--verify]

Starts `verdel-dev serve --port 0` on a copy of examples/starter and on a generated site of
--pages pages (bench/gen_site), listens to the reload events as a page does, and for each edit
(a page saved by rename, as editors do) times the moment before the rename to the arrival of the
event. For the large site it also times `verdel build` of the same site (output removed before
each run), since a rebuild there is the same pass without the writing. Memory: the server's
resident size after 10 rebuilds of the starter and after --rebuilds of them.

On the large site, --post-edits edits of one post (its body, then its title, in turn) are each
timed from the moment before the rename to the moment the served page holds the edit (the
reload event, then GET of the post's URL until its body has the new text), with the server's
own time for each rebuild ("Rebuilt ... in X ms"); the median of these is the edit-to-page figure.
Then the server's resident size. With --verify every page the server serves afterwards is compared with what `verdel build`
writes for the edited site (the reload script taken out). --large-only skips the starter.
Pin with taskset (`taskset -c 3-4 bench/serve_latency.py ...`): the server sizes its pool by
its affinity.
Binaries come from --build (default build/bench, made by `cmake --workflow --preset bench`).
"""

import argparse
import http.client
import os
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WAIT = 60.0


class Server:
    def __init__(self, verdel_dev, project):
        self.process = subprocess.Popen([verdel_dev, "serve", project, "--port", "0"], stdout=subprocess.PIPE)
        seen, self.port = b"", None
        deadline = time.monotonic() + WAIT
        while self.port is None and time.monotonic() < deadline:
            if not select.select([self.process.stdout], [], [], WAIT)[0]:
                break
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
            found = re.search(rb"http://127\.0\.0\.1:(\d+)/", seen)
            self.port = found and int(found.group(1))
        if not self.port:
            self.stop()
            sys.exit("the server did not start: " + seen.decode(errors="replace"))
        self.first_line = seen.decode(errors="replace").splitlines()[0]
        self.output = seen.decode(errors="replace")
        # The reload socket, read as raw bytes: the WebSocket, whose first message is the build
        # served and each later one a rebuild, or the event stream of an older verdel-dev, where
        # every event is one "data: " line.
        self.events = socket.create_connection(("127.0.0.1", self.port), timeout=WAIT)
        self.events.sendall(b"GET /.verdel/reload HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                            b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                            b"Sec-WebSocket-Version: 13\r\n\r\n")
        answer = b""
        while b"\r\n\r\n" not in answer:
            answer += self.events.recv(1)
        self.websocket = answer.startswith(b"HTTP/1.1 101")
        if not self.websocket:
            self.events.close()
            self.events = socket.create_connection(("127.0.0.1", self.port), timeout=WAIT)
            self.events.sendall(b"GET /.verdel/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        self.events_seen = 0
        self.carry = b""
        self.opened = False
        self._read_until(lambda: self.opened)

    def _read_until(self, done):
        deadline = time.monotonic() + WAIT
        while not done():
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.events], [], [], left)[0]:
                raise RuntimeError("no reload event")
            chunk = self.events.recv(65536)
            if not chunk:
                raise RuntimeError("the event stream closed")
            if self.websocket:
                self._frames(chunk)
                continue
            # Five bytes carried over cannot hold a whole "data: ", so nothing is counted twice.
            joined = self.carry + chunk
            self.opened = self.opened or b"retry:" in joined
            self.events_seen += joined.count(b"data: ")
            self.carry = joined[-5:]

    def _frames(self, chunk):
        # Short text frames from the server, unmasked: two bytes of header, then the payload.
        self.carry += chunk
        while len(self.carry) >= 2 and len(self.carry) >= 2 + (self.carry[1] & 0x7F):
            length = self.carry[1] & 0x7F
            if self.carry[0] & 0x0F == 1:
                if self.opened:
                    self.events_seen += 1
                self.opened = True
            self.carry = self.carry[2 + length:]

    def wait_for_event(self):
        target = self.events_seen + 1
        self._read_until(lambda: self.events_seen >= target)

    def drain_output(self):
        # The server prints a line per rebuild; keep its pipe from filling.
        while select.select([self.process.stdout], [], [], 0)[0]:
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                break
            self.output += chunk.decode(errors="replace")

    def rss_kib(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()


def save_by_rename(path, text):
    with open(path + ".tmp", "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(path + ".tmp", path)


def edit_latencies(server, page, edits):
    with open(page, encoding="utf-8") as source:
        original = source.read()
    times = []
    for n in range(edits):
        text = original.rstrip("\n") + f"\nEdit number {n}.\n"
        start = time.perf_counter()
        save_by_rename(page, text)
        server.wait_for_event()
        times.append((time.perf_counter() - start) * 1000)
        server.drain_output()
        time.sleep(0.03)  # past the quiet time, so each edit is a rebuild of its own
    save_by_rename(page, original)
    server.wait_for_event()
    return times


def get(port, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT)
    connection.request("GET", path)
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, body


def rebuild_times(text):
    return [float(ms) for ms in re.findall(r"Rebuilt \d+ pages?(?: \(\d+ drafts?\))? in ([0-9.]+) ms", text)]


def post_latencies(server, page, url, edits):
    """Edit to the served page holding the edit, for a post's body and title in turn."""
    with open(page, encoding="utf-8") as source:
        original = source.read()
    times = []
    title, tail = re.search(r'"title" >~< "([^"]*)"', original).group(1), ""
    for n in range(edits):
        # Each edit changes one of them, the other stays as the edit before left it.
        marker = f"Edited {n} at {time.time_ns()}"
        if n % 2 == 0:
            tail = f"\n{marker}.\n"
        else:
            title = marker
        text = re.sub(r'"title" >~< "[^"]*"', f'"title" >~< "{title}"', original, count=1).rstrip("\n") + tail
        start = time.perf_counter()
        save_by_rename(page, text)
        server.wait_for_event()
        deadline = time.monotonic() + WAIT
        while marker.encode() not in get(server.port, url)[1]:
            if time.monotonic() > deadline:
                raise RuntimeError("the edit never showed")
        times.append((time.perf_counter() - start) * 1000)
        time.sleep(0.03)  # past the quiet time, so each edit is a rebuild of its own
    return times, text


SCRIPT = re.compile(rb"<script>\(\(\) => \{ const shown = .*?</script>\n", re.S)


def verify_served(server, verdel, site):
    """Every page `verdel build` writes, as the server serves it; the number that differ."""
    output = os.path.join(site, "public")
    shutil.rmtree(output, ignore_errors=True)
    subprocess.run([verdel, "build", site], check=True, stdout=subprocess.DEVNULL)
    copied = os.path.join(output, "static")
    checked = differ = 0
    for directory, _, names in os.walk(output):
        if directory == copied or directory.startswith(copied + os.sep):
            continue
        for name in names:
            path = os.path.join(directory, name)
            url = "/" + os.path.relpath(path, output).replace(os.sep, "/")
            with open(path, "rb") as built:
                expected = built.read()
            status, body = get(server.port, url)
            checked += 1
            if status != 200 or SCRIPT.sub(b"", body, count=1) != expected:
                differ += 1
                if differ <= 3:
                    print(f"  differs: {url}")
    shutil.rmtree(output, ignore_errors=True)
    return checked, differ


def summary(times):
    ordered = sorted(times)
    return (f"median {statistics.median(ordered):.1f} ms, p90 {ordered[int(len(ordered) * 0.9) - 1]:.1f} ms, "
            f"max {ordered[-1]:.1f} ms ({len(ordered)} edits)")


def build_seconds(verdel, project, runs):
    times = []
    for _ in range(runs):
        shutil.rmtree(os.path.join(project, "public"), ignore_errors=True)
        start = time.perf_counter()
        subprocess.run([verdel, "build", project], check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    shutil.rmtree(os.path.join(project, "public"), ignore_errors=True)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--pages", type=int, default=10000)
    parser.add_argument("--edits", type=int, default=40)
    parser.add_argument("--rebuilds", type=int, default=1000)
    parser.add_argument("--post-edits", type=int, default=10)
    parser.add_argument("--large-only", action="store_true")
    parser.add_argument("--verify", action="store_true")
    args = parser.parse_args()
    verdel_dev = os.path.join(args.build, "verdel-dev")
    verdel = os.path.join(args.build, "verdel")
    for binary in (verdel_dev, verdel):
        if not os.access(binary, os.X_OK):
            sys.exit(f"no {binary}: build with cmake --workflow --preset bench")

    work = tempfile.mkdtemp(prefix="verdel-serve-bench-")
    try:
        if not args.large_only:
            starter_runs(args, verdel_dev, work)
        if args.pages > 0:
            large_runs(args, verdel_dev, verdel, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def starter_runs(args, verdel_dev, work):
    starter = os.path.join(work, "starter")
    shutil.copytree(os.path.join(ROOT, "examples", "starter"), starter, symlinks=True)
    shutil.rmtree(os.path.join(starter, "public"), ignore_errors=True)
    server = Server(verdel_dev, starter)
    print(f"starter: {server.first_line}")
    print("starter, edit to reload event: " + summary(edit_latencies(server, os.path.join(starter, "about.epelta"), args.edits)))

    # Memory: rebuilds driven by touching a page, each waited for.
    page = os.path.join(starter, "posts", "hello-verdel.epelta")
    with open(page, encoding="utf-8") as source:
        text = source.read()
    rss = {}
    for n in range(1, args.rebuilds + 1):
        save_by_rename(page, text + f"\nRebuild {n}.\n")
        server.wait_for_event()
        server.drain_output()
        time.sleep(0.015)
        if n in (10, args.rebuilds):
            rss[n] = server.rss_kib()
    status = server.stop()
    print(f"starter, resident memory: {rss[10]} KiB after 10 rebuilds, {rss[args.rebuilds]} KiB after {args.rebuilds}"
          f" (serve ended with status {status})")


def large_runs(args, verdel_dev, verdel, work):
    site = os.path.join(work, f"site-{args.pages}")
    subprocess.run([sys.executable, os.path.join(HERE, "gen_site"), site, str(args.pages)], check=True,
                   stdout=subprocess.DEVNULL)
    build = build_seconds(verdel, site, 3)
    server = Server(verdel_dev, site)
    print(f"{args.pages} pages: {server.first_line}")
    posts = sorted(name for name in os.listdir(os.path.join(site, "posts")) if name.endswith(".epelta"))
    post = posts[len(posts) // 2]
    times = edit_latencies(server, os.path.join(site, "posts", post), max(5, args.edits // 4))
    median = statistics.median(times)
    print(f"{args.pages} pages, edit to reload event: " + summary(times))
    print(f"{args.pages} pages, verdel build: {build * 1000:.0f} ms (median of 3); "
          f"reload latency / build = {median / (build * 1000):.2f}")
    if args.post_edits > 0:
        server.drain_output()
        seen = len(rebuild_times(server.output))
        shown, _ = post_latencies(server, os.path.join(site, "posts", post),
                                  "/posts/" + post[:-len(".epelta")] + "/", args.post_edits)
        time.sleep(0.2)
        server.drain_output()
        own = rebuild_times(server.output)[seen:]
        print(f"{args.pages} pages, edit of a post to the served page: " + summary(shown))
        print(f"{args.pages} pages, of those, its body: " + summary(shown[0::2]))
        if len(shown) > 1:
            print(f"{args.pages} pages, of those, its title: " + summary(shown[1::2]))
        if own:
            print(f"{args.pages} pages, the server's own rebuild time: " + summary(own))
    print(f"{args.pages} pages, resident memory after the edits: {server.rss_kib() // 1024} MiB")
    if args.verify:
        checked, differ = verify_served(server, verdel, site)
        print(f"{args.pages} pages, served after the edits against verdel build: "
              f"{checked - differ} of {checked} files the same")
    server.stop()


if __name__ == "__main__":
    main()

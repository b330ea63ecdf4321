#!/usr/bin/env python3
"""`verdel-dev serve` under the way a preview is really used, on a copy of examples/starter.

    bench/serve_load.py --verdel-dev BIN [--only browser,load,trickle,memory,port,slow,cap]
                        [--seconds 120] [--edits 1000] [--clients 150] [--sockets 50]

browser  headless Chromium opens 12 tabs of one page; all must load and all must reload after one
         edit; with the 12 open, a link followed in one of them must load.
load     --clients keep-alive clients request pages and copied files as fast as they are answered,
         beside --sockets reload sockets, for --seconds while --edits edits land: failed requests,
         latency percentiles, whether every socket heard of the newest build, server RSS over time.
trickle  200 sockets send a request header one byte a second; page requests beside them, timed
         against the same requests without them.
memory   32 concurrent downloads of a 50 MB copied file; the server's peak RSS.
port     a second serve on the port of the first: its status and message.
slow     a layout that would render for minutes is saved, then fixed two seconds later: the time
         from the fix to the fixed page; then SIGTERM during such a rebuild: status and time.
cap      600 idle connections, more than the cap, then a page request: its answer and how many idle
         ones were closed; then a header that never ends: when it is closed.

The reload sockets are WebSockets at /.verdel/reload; against a server that has none (an older
verdel-dev) the event stream at /.verdel/events is read instead, so the same run measures both.
"""

import argparse
import asyncio
import base64
import importlib.util
import multiprocessing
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
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PATHS = ["/", "/about", "/archive", "/guides/index", "/posts/hello-verdel", "/static/style.css", "/favicon.svg"]


class Server:
    """verdel-dev serve on a free port; its output is read on a thread so the pipe never fills."""

    def __init__(self, verdel_dev, project, extra=()):
        self.process = subprocess.Popen([verdel_dev, "serve", project, "--port", "0", *extra], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        self.output = b""
        self.port = None
        deadline = time.monotonic() + 30
        while self.port is None and time.monotonic() < deadline:
            if not select.select([self.process.stdout], [], [], 1)[0]:
                continue
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                break
            self.output += chunk
            found = re.search(rb"http://[^:]+:(\d+)/", self.output)
            self.port = found and int(found.group(1))
        if not self.port:
            self.process.kill()
            sys.exit("the server did not start: " + self.output.decode(errors="replace"))
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        while True:
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                return
            self.output = (self.output + chunk)[-65536:]

    def rss_kib(self):
        try:
            with open(f"/proc/{self.process.pid}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    def stop(self, timeout=10):
        """SIGTERM; the status and the seconds it took (None: killed after timeout)."""
        start = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=timeout)
            return status, time.monotonic() - start
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None, time.monotonic() - start


def save_by_rename(path, text):
    with open(path + ".tmp", "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(path + ".tmp", path)


def make_site(work):
    site = os.path.join(work, "starter")
    shutil.copytree(os.path.join(ROOT, "examples", "starter"), site, symlinks=True)
    shutil.rmtree(os.path.join(site, "public"), ignore_errors=True)
    return site


# ---- HTTP and reload sockets over asyncio ----------------------------------------------------

async def read_response(reader, head=False):
    header = await reader.readuntil(b"\r\n\r\n")
    status = int(header[9:12])
    length = 0
    found = re.search(rb"\r\ncontent-length: *(\d+)", header, re.IGNORECASE)
    if found:
        length = int(found.group(1))
    body = b"" if head or status == 304 else await reader.readexactly(length)
    return status, header, body


async def request(reader, writer, path, host="127.0.0.1"):
    writer.write(f"GET {path} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
    await writer.drain()
    return await read_response(reader)


class ReloadSocket:
    """A page's reload socket: the WebSocket, or the event stream of a server without one."""

    def __init__(self):
        self.builds = []
        self.closed = False

    async def open(self, port):
        self.reader, self.writer = await asyncio.open_connection("127.0.0.1", port)
        key = base64.b64encode(os.urandom(16)).decode()
        self.writer.write(("GET /.verdel/reload HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        await self.writer.drain()
        header = await self.reader.readuntil(b"\r\n\r\n")
        if header.startswith(b"HTTP/1.1 101"):
            self.task = asyncio.ensure_future(self._frames())
            return
        if not re.search(rb"connection: *close", header, re.IGNORECASE):
            found = re.search(rb"\r\ncontent-length: *(\d+)", header, re.IGNORECASE)
            await self.reader.readexactly(int(found.group(1)) if found else 0)
        else:
            self.writer.close()
            self.reader, self.writer = await asyncio.open_connection("127.0.0.1", port)
        self.writer.write(b"GET /.verdel/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        await self.writer.drain()
        await self.reader.readuntil(b"\r\n\r\n")
        self.task = asyncio.ensure_future(self._events())

    async def _frames(self):
        try:
            while True:
                head = await self.reader.readexactly(2)
                length = head[1] & 0x7F
                if length == 126:
                    length = int.from_bytes(await self.reader.readexactly(2), "big")
                elif length == 127:
                    length = int.from_bytes(await self.reader.readexactly(8), "big")
                payload = await self.reader.readexactly(length)
                opcode = head[0] & 0x0F
                if opcode == 1:
                    self.builds.append(payload.decode())
                elif opcode == 9:  # a ping: the pong goes back masked, as from any client
                    mask = os.urandom(4)
                    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
                    self.writer.write(bytes([0x8A, 0x80 | len(payload)]) + mask + masked)
                elif opcode == 8:
                    break
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        self.closed = True

    async def _events(self):
        try:
            while True:
                line = await self.reader.readline()
                if not line:
                    break
                found = re.match(rb"data: (\S+)", line)
                if found:
                    self.builds.append(found.group(1).decode())
        except ConnectionError:
            pass
        self.closed = True

    def close(self):
        self.task.cancel()
        self.writer.close()


def page_build(body):
    """The build a page was rendered from, as its script names it."""
    found = re.search(rb'const shown = "([^"]+)"', body) or re.search(rb"since=([^\"&]+)", body)
    return found and found.group(1).decode()


def percentile(ordered, fraction):
    return ordered[min(len(ordered) - 1, int(len(ordered) * fraction))]


# ---- load: keep-alive clients, reload sockets and edits -------------------------------------------

def load_worker(port, clients, seconds, results):
    async def client(index, latencies, failures):
        reader = writer = None
        end = time.monotonic() + seconds
        n = index
        while time.monotonic() < end:
            path = PATHS[n % len(PATHS)]
            n += 1
            start = time.perf_counter()
            try:
                if writer is None:
                    reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), 5)
                status, _, _ = await asyncio.wait_for(request(reader, writer, path), 5)
                latencies.append((time.perf_counter() - start) * 1000)
                if status != 200:
                    failures.append(f"{path}: {status}")
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ValueError) as error:
                failures.append(f"{path}: {type(error).__name__}")
                if writer:
                    writer.close()
                reader = writer = None
        if writer:
            writer.close()

    async def run():
        latencies, failures = [], []
        await asyncio.gather(*(client(i, latencies, failures) for i in range(clients)))
        return latencies, failures

    results.put(asyncio.run(run()))


def bench_load(verdel_dev, work, args):
    site = make_site(work)
    server = Server(verdel_dev, site)
    page = os.path.join(site, "about.epelta")
    with open(page, encoding="utf-8") as source:
        original = source.read()
    processes = max(1, min(8, os.cpu_count() // 3))
    queue = multiprocessing.Queue()
    per = [args.clients // processes + (1 if i < args.clients % processes else 0) for i in range(processes)]
    workers = [multiprocessing.Process(target=load_worker, args=(server.port, n, args.seconds, queue)) for n in per]

    async def sockets_and_edits():
        async def opened(one):
            try:
                await asyncio.wait_for(one.open(server.port), 10)
                return one
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                return None

        sockets = [s for s in await asyncio.gather(*(opened(ReloadSocket()) for _ in range(args.sockets))) if s]
        for worker in workers:
            worker.start()
        rss = [(0.0, server.rss_kib())]
        start = time.monotonic()
        interval = args.seconds / max(1, args.edits)
        for n in range(args.edits):
            save_by_rename(page, original.rstrip("\n") + f"\nEdit number {n}.\n")
            next_at = start + (n + 1) * interval
            while time.monotonic() < next_at:
                await asyncio.sleep(min(0.05, max(0, next_at - time.monotonic())))
                t = time.monotonic() - start
                if t - rss[-1][0] >= 5:
                    rss.append((t, server.rss_kib()))
        await asyncio.sleep(1.5)
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", server.port), 10)
            _, _, body = await asyncio.wait_for(request(reader, writer, "/about"), 10)
            writer.close()
            newest = page_build(body)
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            newest = None  # the server does not answer
        told = sum(1 for s in sockets if s.builds and s.builds[-1] == newest)
        for s in sockets:
            s.close()
        return rss, newest, told, sum(len(s.builds) for s in sockets), len(sockets)

    rss, newest, told, messages, opened_count = asyncio.run(sockets_and_edits())
    latencies, failures = [], []
    for _ in workers:
        got_latencies, got_failures = queue.get()
        latencies += got_latencies
        failures += got_failures
    for worker in workers:
        worker.join()
    rss.append((args.seconds, server.rss_kib()))
    status, _ = server.stop()
    ordered = sorted(latencies)
    print(f"load: {args.clients} keep-alive clients + {args.sockets} reload sockets for {args.seconds} s, "
          f"{args.edits} edits")
    if ordered:
        print(f"  {len(ordered)} requests answered ({len(ordered) / args.seconds:.0f}/s), {len(failures)} failed; "
              f"latency median {statistics.median(ordered):.2f} ms, p99 {percentile(ordered, 0.99):.2f} ms, "
              f"max {ordered[-1]:.1f} ms")
    else:
        print(f"  no request answered, {len(failures)} failed")
    if failures:
        print(f"  first failures: {failures[:5]}")
    print(f"  reload sockets opened: {opened_count} of {args.sockets}; told of the newest build ({newest}): {told} "
          f"({messages} messages in all)")
    print("  server RSS (KiB) at " + ", ".join(f"{t:.0f} s: {kib}" for t, kib in rss) + f"; serve ended {status}")


# ---- trickle: slow headers beside page requests ------------------------------------------------------

def bench_trickle(verdel_dev, work, args):
    site = make_site(work)
    server = Server(verdel_dev, site)

    async def timed_requests(count):
        times = []
        for _ in range(count):
            start = time.perf_counter()
            try:
                reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", server.port), 10)
                status, _, _ = await asyncio.wait_for(request(reader, writer, "/about"), 10)
                writer.close()
                times.append((time.perf_counter() - start) * 1000 if status == 200 else float("inf"))
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                times.append(float("inf"))
            await asyncio.sleep(0.2)
        return times

    async def trickler(stop):
        text = b"GET /about HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + b"x" * 200 + b"\r\n\r\n"
        while not stop.is_set():
            try:
                _, writer = await asyncio.open_connection("127.0.0.1", server.port)
                for byte in text:
                    if stop.is_set():
                        break
                    writer.write(bytes([byte]))
                    await writer.drain()
                    await asyncio.sleep(1)
                writer.close()
            except (OSError, ConnectionError):
                await asyncio.sleep(0.2)  # closed by the server's header deadline: open another

    async def run():
        alone = await timed_requests(20)
        stop = asyncio.Event()
        tasks = [asyncio.ensure_future(trickler(stop)) for _ in range(200)]
        await asyncio.sleep(2)
        beside = await timed_requests(args.trickle_requests)
        stop.set()
        await asyncio.gather(*tasks, return_exceptions=True)
        return alone, beside

    alone, beside = asyncio.run(run())
    server.stop()
    a, b = sorted(alone), sorted(beside)
    print(f"trickle: /about on a new connection, alone: median {statistics.median(a):.2f} ms, max {a[-1]:.2f} ms; "
          f"beside 200 trickling sockets ({len(b)} requests over {len(b) * 0.2:.0f} s): median "
          f"{statistics.median(b):.2f} ms, max {b[-1]:.2f} ms; worst delay {b[-1] - statistics.median(a):.2f} ms")


# ---- memory: 32 downloads of a 50 MB file -------------------------------------------------------------

def bench_memory(verdel_dev, work, args):
    site = make_site(work)
    size = 50 * 1024 * 1024
    with open(os.path.join(site, "static", "big.bin"), "wb") as out:
        out.write(os.urandom(1024 * 1024) * 50)
    server = Server(verdel_dev, site)
    idle = server.rss_kib()
    peak = [idle]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], server.rss_kib())
            time.sleep(0.02)

    threading.Thread(target=sample, daemon=True).start()

    async def download():
        reader, writer = await asyncio.open_connection("127.0.0.1", server.port)
        writer.write(b"GET /static/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        await writer.drain()
        got = 0
        while True:
            chunk = await reader.read(1 << 20)
            if not chunk:
                break
            got += len(chunk)
        writer.close()
        return got

    async def run():
        return await asyncio.gather(*(download() for _ in range(32)), return_exceptions=True)

    start = time.monotonic()
    sizes = asyncio.run(run())
    took = time.monotonic() - start
    done.set()
    server.stop()
    whole = sum(1 for s in sizes if isinstance(s, int) and s > size)
    print(f"memory: 32 downloads of a 50 MB copied file, {whole} complete in {took:.1f} s; "
          f"server RSS {idle} KiB idle, peak {peak[0]} KiB")


# ---- port: a second serve on the same port ----------------------------------------------------------

def bench_port(verdel_dev, work, args):
    site = make_site(work)
    first = Server(verdel_dev, site)
    start = time.monotonic()
    try:
        second = subprocess.run([verdel_dev, "serve", site, "--port", str(first.port)], capture_output=True, text=True,
                                timeout=5)
        outcome = f"exit {second.returncode} in {time.monotonic() - start:.2f} s: {second.stderr.strip()!r}"
    except subprocess.TimeoutExpired:
        outcome = "still running after 5 s (it started too)"
    first.stop()
    print(f"port: a second serve on port {first.port}: {outcome}")


# ---- cap: more idle connections than the cap, and a header that never ends ----------------------------

def bench_cap(verdel_dev, work, args):
    site = make_site(work)
    server = Server(verdel_dev, site)
    idle = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(600)]
    time.sleep(0.5)
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as page:
        page.sendall(b"GET /about HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        answer = page.recv(12)
    took = (time.perf_counter() - start) * 1000
    closed = 0
    for connection in idle:
        connection.setblocking(False)
        try:
            closed += connection.recv(1) == b""
        except BlockingIOError:
            pass
        except ConnectionError:
            closed += 1
        connection.close()
    print(f"cap: beside 600 idle connections a page answers {answer!r} in {took:.1f} ms; {closed} idle ones closed")
    with socket.create_connection(("127.0.0.1", server.port), timeout=30) as slow:
        slow.sendall(b"G")
        start = time.monotonic()
        try:
            slow.recv(1)
            print(f"cap: a header that never ends is closed after {time.monotonic() - start:.1f} s")
        except socket.timeout:
            print("cap: a header that never ends is still open after 30 s")
    server.stop()


# ---- slow: a layout that would run for minutes, then fixed -------------------------------------------

def bench_slow(verdel_dev, work, args):
    site = make_site(work)
    with open(os.path.join(site, "data", "wide.rux"), "w", encoding="utf-8") as out:
        out.write('"items" >~< [' + '| "v" >~< "x" |, ' * 100 + "]\n")
    layout = os.path.join(site, "layouts", "page.layout")
    with open(layout, encoding="utf-8") as source:
        good = source.read()
    loops = "".join(f"{{{{ for v{d} in data.wide.items }}}}" for d in range(20))
    endless = loops + "." + "{{ endfor }}" * 20 + good
    fixed = good.replace("<body", "<!-- fixed --><body", 1) if "<body" in good else "<!-- fixed -->" + good
    server = Server(verdel_dev, site)

    def fetch_about():
        try:
            with socket.create_connection(("127.0.0.1", server.port), timeout=2) as connection:
                connection.sendall(b"GET /about HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                data = b""
                while True:
                    chunk = connection.recv(65536)
                    if not chunk:
                        return data
                    data += chunk
        except OSError:
            return b""

    save_by_rename(layout, endless)
    time.sleep(2)
    start = time.monotonic()
    save_by_rename(layout, fixed)
    shown = None
    while time.monotonic() - start < 10:
        if b"<!-- fixed -->" in fetch_about():
            shown = time.monotonic() - start
            break
        time.sleep(0.01)
    print("slow: the fix of a layout that runs for minutes " +
          (f"shows {shown * 1000:.0f} ms after its save" if shown is not None else "is not shown within 10 s"))
    save_by_rename(layout, endless)
    time.sleep(2)
    status, took = server.stop(timeout=args.stop_wait)
    print(f"slow: SIGTERM during such a rebuild: " +
          (f"exit {status} after {took * 1000:.0f} ms" if status is not None else f"still running after {took:.0f} s, killed"))


# ---- browser: 12 tabs --------------------------------------------------------------------------------

def bench_browser(verdel_dev, work, args):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("browser: skipped, Chromium is not installed")
        return
    module_spec = importlib.util.spec_from_file_location("browser_serve", os.path.join(ROOT, "tests", "browser", "serve.py"))
    driver = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(driver)
    site = make_site(work)
    server = Server(verdel_dev, site)
    browser = driver.Browser(chromium, os.path.join(work, "profile"))
    text = "document.body ? document.body.innerText : ''"
    try:
        sessions = []
        for _ in range(12):
            target = browser.call("Target.createTarget", {"url": f"http://127.0.0.1:{server.port}/about"})["targetId"]
            sessions.append(browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"])

        def count(predicate, seconds):
            deadline = time.monotonic() + seconds
            while True:
                hits = sum(1 for s in sessions if predicate(s))
                if hits == len(sessions) or time.monotonic() > deadline:
                    return hits
                time.sleep(0.1)

        loaded = count(lambda s: "Who made this site" in (driver.evaluate(browser, s, text) or ""), 15)
        print(f"browser: {loaded} of 12 tabs loaded")
        for s in sessions:
            driver.evaluate(browser, s, "window.verdelMarker = 1")
        page = os.path.join(site, "about.epelta")
        with open(page, encoding="utf-8") as source:
            contents = source.read()
        save_by_rename(page, contents.rstrip("\n") + "\nEdited with twelve tabs open.\n")
        reloaded = count(lambda s: "Edited with twelve tabs open." in (driver.evaluate(browser, s, text) or "")
                         and driver.evaluate(browser, s, "typeof window.verdelMarker") == "undefined", 15)
        print(f"browser: {reloaded} of 12 tabs reloaded by themselves after one edit")
        driver.evaluate(browser, sessions[0], "location.href = '/archive'")
        deadline = time.monotonic() + 15
        followed = False
        while time.monotonic() < deadline and not followed:
            followed = (driver.evaluate(browser, sessions[0], "location.pathname + '|' + document.readyState")
                        == "/archive|complete")
            time.sleep(0.1)
        print("browser: with 12 tabs open, a link followed " + ("loads" if followed else "does not load in 15 s"))
        # A restart on the same port: the open tabs reconnect and reload by themselves.
        for s in sessions[1:]:
            driver.evaluate(browser, s, "window.verdelMarker = 2")
        port = server.port
        server.stop()
        time.sleep(1)
        server = Server(verdel_dev, site, ("--port", str(port)))
        back = count(lambda s: s == sessions[0]
                     or driver.evaluate(browser, s, "typeof window.verdelMarker") == "undefined", 15)
        print(f"browser: after serve restarted on its port, {back - 1} of 11 tabs reloaded by themselves")
    except RuntimeError as error:
        print(f"browser: failed: {error}")
    finally:
        browser.close()
        server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--verdel-dev", required=True)
    parser.add_argument("--only", default="browser,load,trickle,memory,port,slow,cap")
    parser.add_argument("--seconds", type=int, default=120)
    parser.add_argument("--edits", type=int, default=1000)
    parser.add_argument("--clients", type=int, default=150)
    parser.add_argument("--sockets", type=int, default=50)
    parser.add_argument("--trickle-requests", type=int, default=50)
    parser.add_argument("--stop-wait", type=int, default=40, help="seconds a stop may take before serve is killed")
    args = parser.parse_args()
    benches = {"browser": bench_browser, "load": bench_load, "trickle": bench_trickle, "memory": bench_memory,
               "port": bench_port, "slow": bench_slow, "cap": bench_cap}
    for name in args.only.split(","):
        work = tempfile.mkdtemp(prefix=f"verdel-serve-{name}-")
        try:
            benches[name](args.verdel_dev, work, args)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        sys.stdout.flush()


if __name__ == "__main__":
    main()

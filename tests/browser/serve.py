#!/usr/bin/env python3
"""A real browser on `verdel-dev serve`: headless Chromium opens the home page of a site made by
`verdel-dev new`, the test edits the page's source, and the open page must show the new text by
itself (the server's reload event), with nobody reloading it.

    tests/browser/serve.py --verdel-dev BUILD/verdel-dev [--screenshot FILE]

Exits 77 (skipped) when Chromium is not installed. The browser is driven over its debugging pipe
(file descriptors 3 and 4), so no port is opened for it.
"""

import argparse
import fcntl
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WAIT = 15.0  # seconds for any one step


class Browser:
    def __init__(self, binary, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--remote-debugging-pipe",
                 "--user-data-dir=" + profile, "about:blank"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")

        def plumb():
            # Moved out of the way first, in case either pipe already sits on 3 or 4.
            read_end = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
            write_end = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)

        self.process = subprocess.Popen([binary] + flags, preexec_fn=plumb, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, close_fds=False)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + WAIT
        while True:
            while b"\0" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\0", 1)
                reply = json.loads(raw)
                if reply.get("id") == self.next_id:
                    if "error" in reply:
                        raise RuntimeError(f"{method}: {reply['error']}")
                    return reply.get("result", {})
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise RuntimeError(f"{method}: no answer from the browser")
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError(f"{method}: the browser closed its pipe")
            self.buffer += chunk

    def close(self):
        try:
            self.call("Browser.close")
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def evaluate(browser, session, expression):
    result = browser.call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
    return result.get("result", {}).get("value")


def wait_for(what, check):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise RuntimeError("timed out waiting for " + what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--verdel-dev", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("skipped: Chromium is not installed (Debian package chromium)")
        return 77

    work = tempfile.mkdtemp(prefix="verdel-serve-browser-")
    server = browser = None
    try:
        site = os.path.join(work, "site")
        subprocess.run([args.verdel_dev, "new", site], check=True, stdout=subprocess.DEVNULL, timeout=WAIT)
        server = subprocess.Popen([args.verdel_dev, "serve", site, "--port", "0"], stdout=subprocess.PIPE)
        # The server names its port on a line of its own; read raw, so select sees all that is left.
        port, seen = None, b""
        deadline = time.monotonic() + WAIT
        while port is None and time.monotonic() < deadline:
            if not select.select([server.stdout], [], [], max(0, deadline - time.monotonic()))[0]:
                break
            chunk = os.read(server.stdout.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
            found = re.search(rb"http://127\.0\.0\.1:(\d+)/", seen)
            port = found and int(found.group(1))
        if not port:
            print("the server did not start: " + seen.decode(errors="replace"))
            return 1

        browser = Browser(chromium, os.path.join(work, "profile"))
        target = browser.call("Target.createTarget", {"url": f"http://127.0.0.1:{port}/"})["targetId"]
        session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        text = "document.body ? document.body.innerText : ''"
        wait_for("the home page", lambda: "Welcome to your new site." in (evaluate(browser, session, text) or ""))
        # Gone after a reload: shows that the page itself reloaded.
        evaluate(browser, session, "window.verdelMarker = 1")

        page = os.path.join(site, "index.epelta")
        with open(page, encoding="utf-8") as source:
            contents = source.read()
        with open(page + ".tmp", "w", encoding="utf-8") as edited:
            edited.write(contents.replace("Welcome to your new site.", "Edited while the page was open."))
        os.replace(page + ".tmp", page)

        wait_for("the edited text", lambda: "Edited while the page was open." in (evaluate(browser, session, text) or ""))
        if evaluate(browser, session, "typeof window.verdelMarker") != "undefined":
            print("the text changed but the page did not reload")
            return 1
        if args.screenshot:
            import base64
            shot = browser.call("Page.captureScreenshot", {}, session)["data"]
            with open(args.screenshot, "wb") as out:
                out.write(base64.b64decode(shot))
        print("the open page reloaded by itself and shows the edited text")
        return 0
    except (RuntimeError, OSError, subprocess.SubprocessError) as error:
        print(f"failed: {error}")
        return 1
    finally:
        if browser:
            browser.close()
        if server:
            server.send_signal(signal.SIGTERM)
            try:
                status = server.wait(timeout=5)
                if status != 0:
                    print(f"serve ended with status {status}")
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

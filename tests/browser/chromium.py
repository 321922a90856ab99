"""Headless Chromium driven over the DevTools protocol on a pipe.

The browser starts with a new empty profile and no network: every host name
fails to resolve and every connection goes to a closed proxy port, so a page
that needed anything from outside would show it. Every request the page
makes is recorded, and so is every console message and exception (a script
blocked by the Content-Security-Policy shows there).
"""

import fcntl
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

SKIP = 77  # the CTest SKIP_RETURN_CODE of the browser tests


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    def __init__(self):
        path = find_chromium()
        if not path:
            raise SystemExit("no chromium (scripts/setup.sh --browser installs it)")
        self.profile = tempfile.mkdtemp(prefix="zarn-chromium-")
        args = [
            path, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
            "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND",
            "--hide-scrollbars", "--force-device-scale-factor=1", "about:blank",
        ]
        if os.getuid() == 0:
            args.append("--no-sandbox")  # the sandbox refuses to run as root
        # The protocol pipe: the browser reads commands on fd 3 and writes
        # replies and events on fd 4.
        cmd_read, self.cmd_write = os.pipe()
        self.out_read, out_write = os.pipe()

        def child_fds():
            high = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (cmd_read, out_write)]
            os.dup2(high[0], 3)
            os.dup2(high[1], 4)

        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=child_fds, pass_fds=(3, 4))
        os.close(cmd_read)
        os.close(out_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def close(self):
        try:
            self.send("Browser.close", timeout=5)
        except Exception:
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.cmd_write)
        os.close(self.out_read)
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.out_read], [], [], left)[0]:
                raise TimeoutError("no answer from the browser")
            chunk = os.read(self.out_read, 1 << 16)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None, timeout=20):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.cmd_write, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)

    def wait_event(self, method, session, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            for i, e in enumerate(self.events):
                if e.get("method") == method and e.get("sessionId") == session:
                    return self.events.pop(i)
            self.events.append(self._read_message(deadline))

    def open(self, path, width=1200, height=900):
        """Loads a local file in a new tab; returns the Page once it has loaded."""
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, session)
        for domain in ("Page", "Runtime", "Network", "Log"):
            self.send(domain + ".enable", session=session)
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False}, session)
        self.send("Page.navigate", {"url": "file://" + os.path.abspath(path)}, session)
        self.wait_event("Page.loadEventFired", session)
        return page


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page (awaited if a promise)."""
        result = self.browser.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                        "awaitPromise": True}, self.session)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, what=None, timeout=20):
        """Polls until the expression is truthy; returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(f"still false after {timeout} s: {what or expression}")
            time.sleep(0.05)

    def _events(self, method):
        # Pull in whatever arrived so far.
        self.evaluate("0")
        return [e["params"] for e in self.browser.events
                if e.get("method") == method and e.get("sessionId") == self.session]

    def requests(self):
        """URLs of every request the page made."""
        return [p["request"]["url"] for p in self._events("Network.requestWillBeSent")]

    def messages(self):
        """Console messages, log entries (CSP violations among them) and exceptions."""
        texts = [p["entry"]["text"] for p in self._events("Log.entryAdded")]
        texts += [" ".join(str(a.get("value", a.get("description", ""))) for a in p["args"])
                  for p in self._events("Runtime.consoleAPICalled")]
        texts += [p["exceptionDetails"].get("exception", {}).get("description", p["exceptionDetails"]["text"])
                  for p in self._events("Runtime.exceptionThrown")]
        return texts

    def screenshot(self, path, full_page=False):
        params = {"format": "png", "captureBeyondViewport": full_page}
        if full_page:
            size = self.evaluate("[document.documentElement.scrollWidth, document.documentElement.scrollHeight]")
            params["clip"] = {"x": 0, "y": 0, "width": size[0], "height": size[1], "scale": 1}
        import base64
        data = self.browser.send("Page.captureScreenshot", params, self.session)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

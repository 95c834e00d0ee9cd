#!/usr/bin/env python3
"""Drives Debian's chromium, headless, through its DevTools protocol on a
pipe (--remote-debugging-pipe: requests on fd 3, answers and events on fd 4,
each message JSON ended by a NUL), for the tests of taprec's html page.

  page_driver.py URL [WIDTH HEIGHT] < COMMANDS

Reads one command a line from stdin and writes what each gave on stdout:
  eval JS           "= " and the value, a string as it is, anything else
                    as JSON (a promise is awaited); each line after a
                    string's first as "+ " and the line
  open URL          another page, once it has loaded
  opentime URL      the same, and "= " the seconds from asking to loaded
  click X Y         a left click at (X, Y) of the page
  clickat JS        a left click where JS's value [x, y] says
  moveat JS         the pointer moved to where JS's value [x, y] says
  drag X0 Y0 X1 Y1 N  press, N moves to (X1, Y1), release, each one awaited
  key KEY           a key pressed and let go ("n", "ArrowLeft", "+")
  wheel X Y DY      a wheel turn at (X, Y)
  wheelat N DY JS   N wheel turns where JS's value [x, y] says
  wheeluntil DY JS;;DONE  wheel turns there until DONE is true (at most 200)
  shot FILE         a PNG of the page as it is
Every console message of level warning or error, and every exception the
page throws, is written as a line "! " and its text as it comes.  A
command that fails is "! driver: " and why, and the driver exits 1.
"""
import json
import os
import select
import subprocess
import sys
import tempfile
import time


class Browser:
    def __init__(self, width, height):
        self.profile = tempfile.TemporaryDirectory(prefix="page_driver.")
        to_r, to_w = os.pipe()
        from_r, from_w = os.pipe()
        args = ["/usr/bin/chromium", "--headless", "--disable-gpu",
                "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                "--disable-quic", "--remote-debugging-pipe",
                "--user-data-dir=" + self.profile.name,
                "--window-size=%d,%d" % (width, height), "about:blank"]
        # Its sandbox does not start as root.
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        def fds():
            # Out of the way first: either end may already be fd 3 or 4.
            import fcntl
            r, w = fcntl.fcntl(to_r, fcntl.F_DUPFD, 10), fcntl.fcntl(from_w, fcntl.F_DUPFD, 10)
            os.dup2(r, 3)
            os.dup2(w, 4)

        self.proc = subprocess.Popen(args, preexec_fn=fds, pass_fds=(3, 4),
                                     stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(to_r)
        os.close(from_w)
        self.out, self.inp = to_w, from_r
        self.buf = b""
        self.next_id = 0
        self.session = None
        self.events = []

    def send(self, method, params=None, session=True, timeout=60):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            msg["sessionId"] = self.session
        os.write(self.out, json.dumps(msg).encode() + b"\0")
        while True:
            m = self.receive(timeout)
            if m.get("id") == self.next_id:
                if "error" in m:
                    raise RuntimeError("%s: %s" % (method, m["error"]))
                return m.get("result", {})

    def receive(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\0" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.inp], [], [], left)[0]:
                raise RuntimeError("chromium did not answer in %d s" % timeout)
            data = os.read(self.inp, 1 << 20)
            if not data:
                raise RuntimeError("chromium closed its pipe")
            self.buf += data
        raw, self.buf = self.buf.split(b"\0", 1)
        m = json.loads(raw)
        if "method" in m:
            self.event(m)
        return m

    def event(self, m):
        self.events.append(m["method"])
        p = m.get("params", {})
        if m["method"] == "Runtime.exceptionThrown":
            d = p.get("exceptionDetails", {})
            ex = d.get("exception", {}).get("description") or d.get("text")
            say("! exception: %s" % ex)
        elif m["method"] == "Runtime.consoleAPICalled" and \
                p.get("type") in ("error", "warning", "assert"):
            say("! console %s: %s" % (p["type"], " ".join(
                str(a.get("value", a.get("description", ""))) for a in p.get("args", []))))
        elif m["method"] == "Log.entryAdded" and \
                p.get("entry", {}).get("level") in ("error", "warning"):
            say("! log %s: %s" % (p["entry"]["level"], p["entry"].get("text")))

    def wait_event(self, name, timeout=60):
        while name not in self.events:
            self.receive(timeout)
        self.events.remove(name)

    def open(self, url):
        targets = self.send("Target.getTargets", session=False)["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.send("Target.attachToTarget",
                                 {"targetId": page["targetId"], "flatten": True},
                                 session=False)["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.send(domain + ".enable")
        self.navigate(url)

    def navigate(self, url):
        self.events.clear()
        self.send("Page.navigate", {"url": url})
        self.wait_event("Page.loadEventFired")

    def eval(self, js):
        r = self.send("Runtime.evaluate", {"expression": js, "awaitPromise": True,
                                           "returnByValue": True})
        if "exceptionDetails" in r:
            d = r["exceptionDetails"]
            raise RuntimeError("eval: %s" % (d.get("exception", {}).get("description") or d.get("text")))
        return r["result"].get("value")

    def mouse(self, kind, x, y, buttons=0, button="none", **more):
        p = {"type": kind, "x": x, "y": y, "button": button, "buttons": buttons}
        p.update(more)
        self.send("Input.dispatchMouseEvent", p)

    def click(self, x, y):
        self.mouse("mouseMoved", x, y)
        self.mouse("mousePressed", x, y, 1, "left", clickCount=1)
        self.mouse("mouseReleased", x, y, 0, "left", clickCount=1)

    def close(self):
        try:
            self.send("Browser.close", session=False, timeout=10)
        except (RuntimeError, OSError):
            pass
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.profile.cleanup()


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def run(b, line):
    word, _, rest = line.partition(" ")
    if word == "eval":
        v = b.eval(rest)
        lines = (v if isinstance(v, str) else json.dumps(v)).split("\n")
        say("= " + lines[0])
        for more in lines[1:]:
            say("+ " + more)
    elif word == "open":
        b.navigate(rest)
    elif word == "opentime":
        start = time.monotonic()
        b.navigate(rest)
        say("= %.3f" % (time.monotonic() - start))
    elif word == "click":
        x, y = map(float, rest.split())
        b.click(x, y)
    elif word == "moveat":
        x, y = b.eval(rest)
        b.mouse("mouseMoved", x, y)
    elif word == "clickat":
        x, y = b.eval(rest)
        b.click(x, y)
    elif word == "drag":
        x0, y0, x1, y1, n = rest.split()
        x0, y0, x1, y1, n = float(x0), float(y0), float(x1), float(y1), int(n)
        b.mouse("mouseMoved", x0, y0)
        b.mouse("mousePressed", x0, y0, 1, "left", clickCount=1)
        for k in range(1, n + 1):
            b.mouse("mouseMoved", x0 + (x1 - x0) * k / n, y0 + (y1 - y0) * k / n, 1, "left")
        b.mouse("mouseReleased", x1, y1, 0, "left", clickCount=1)
    elif word == "key":
        named = len(rest) > 1
        for kind in ("keyDown", "keyUp"):
            p = {"type": kind if named or kind == "keyUp" else "keyDown", "key": rest}
            if not named and kind == "keyDown":
                p["text"] = rest
            b.send("Input.dispatchKeyEvent", p)
    elif word == "wheelat":
        count, dy, js = rest.split(" ", 2)
        x, y = b.eval(js)
        b.mouse("mouseMoved", x, y)
        for _ in range(int(count)):
            b.mouse("mouseWheel", x, y, deltaX=0, deltaY=float(dy))
    elif word == "wheeluntil":
        # DY, then two expressions on a line of their own each: ";;" apart.
        dy, rest = rest.split(" ", 1)
        at, done = rest.split(";;")
        x, y = b.eval(at)
        b.mouse("mouseMoved", x, y)
        for _ in range(200):
            if b.eval("new Promise(function(r){requestAnimationFrame(function(){r(!!(%s));});})" % done):
                break
            b.mouse("mouseWheel", x, y, deltaX=0, deltaY=float(dy))
        else:
            raise RuntimeError("wheeluntil: still not " + done)
    elif word == "wheel":
        x, y, dy = map(float, rest.split())
        b.mouse("mouseWheel", x, y, deltaX=0, deltaY=dy)
    elif word == "shot":
        import base64
        data = b.send("Page.captureScreenshot", {"format": "png"})["data"]
        with open(rest, "wb") as f:
            f.write(base64.b64decode(data))
    elif word:
        raise RuntimeError("unknown command " + word)


def main():
    url = sys.argv[1]
    width, height = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (1200, 700)
    b = Browser(width, height)
    status = 0
    try:
        b.open(url)
        for line in sys.stdin:
            run(b, line.rstrip("\n"))
    except (RuntimeError, StopIteration, OSError, ValueError) as e:
        say("! driver: %s" % e)
        status = 1
    finally:
        b.close()
    sys.exit(status)


if __name__ == "__main__":
    main()

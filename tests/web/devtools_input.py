#!/usr/bin/env python3
"""Drives a page of the web player with input from the browser itself: headless Chromium's DevTools
protocol (over --remote-debugging-pipe, so no port is opened) dispatches real key and mouse events.

The page plays in capture mode and holds before the frames that steps name (the player's -wait:, as
the page's "wait" parameter); while the page holds, the steps' events are dispatched, and the player
plays them at that frame, as it plays an events file's. Every wait is on the page's state (the body's
data-waiting and data-state attributes), never on a clock.

  usage: devtools_input.py CHROMIUM PROFILE URL OUT STEP...
    URL   the page with its capture parameters (frames=..., last=1, ...); wait= is added
    OUT   the page's document at its end, as Chromium's --dump-dom writes it
    STEP  (none: the page plays to its end) FRAME:key-down:KEY, FRAME:key-up:KEY (KEY a letter or digit), FRAME:mouse-move:X:Y (pixels of
          the canvas), FRAME:mouse-down:left|right|middle, FRAME:mouse-up:left|right|middle
"""
import fcntl
import json
import os
import subprocess
import sys

LIMIT_SECONDS = 180  # a guard against a page that never gets there, not a wait


class Browser:
    def __init__(self, chromium, profile):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def pipes():  # Chromium reads the protocol on its fd 3 and writes on its fd 4
            high_read = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD, 10)
            high_write = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD, 10)
            os.dup2(high_read, 3)
            os.dup2(high_write, 4)

        args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(args, preexec_fn=pipes, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        close_fds=False)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.pending = b""
        self.next_id = 0
        self.session = None
        self.pointer = None

    def close(self):
        try:
            self.command("Browser.close", session=False)
        except Exception:
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def _message(self):
        while b"\0" not in self.pending:
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium closed its DevTools pipe")
            self.pending += chunk
        text, self.pending = self.pending.split(b"\0", 1)
        return json.loads(text)

    def command(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply.get("result", {})

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page; a promise is waited for."""
        result = self.command("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                   "returnByValue": True,
                                                   "timeout": LIMIT_SECONDS * 1000})
        if "exceptionDetails" in result:
            raise RuntimeError(expression + ": " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")


# A promise of the page's body attribute NAME once it has a value that PREDICATE (JavaScript, on v)
# accepts; watched through a MutationObserver, with no timer.
def attribute(name, predicate):
    return """new Promise(function (resolve) {
  function look() {
    var v = document.body && document.body.getAttribute(%s);
    if (v !== null && (%s)) { observer.disconnect(); resolve(v); return true; }
    return false;
  }
  var observer = new MutationObserver(look);
  if (!look()) observer.observe(document.documentElement, {attributes: true, childList: true, subtree: true});
})""" % (json.dumps(name), predicate)


BUTTONS = {"left", "right", "middle"}


def key_event(kind, key):
    if len(key) != 1 or not key.isalnum():
        raise ValueError("a key is one letter or digit: " + key)
    code = ("Key" + key.upper()) if key.isalpha() else ("Digit" + key)
    event = {"type": "keyDown" if kind == "key-down" else "keyUp", "key": key.lower(), "code": code,
             "windowsVirtualKeyCode": ord(key.upper()), "nativeVirtualKeyCode": ord(key.upper())}
    if kind == "key-down":
        event["text"] = key.lower()
    return event


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    chromium, profile, url, out = sys.argv[1:5]
    steps = {}
    for step in sys.argv[5:]:
        parts = step.split(":")
        if len(parts) < 2 or not parts[0].isdigit():
            sys.exit("devtools_input.py: not a step: " + step)
        steps.setdefault(int(parts[0]), []).append(parts[1:])
    frames = sorted(steps)
    if frames:
        url += ("&" if "?" in url else "?") + "wait=" + ",".join(str(f) for f in frames)

    browser = Browser(chromium, profile)
    try:
        target = browser.command("Target.createTarget", {"url": "about:blank"})["targetId"]
        browser.session = browser.command("Target.attachToTarget", {"targetId": target, "flatten": True},
                                          session=False)["sessionId"]
        browser.command("Page.enable")
        browser.command("Page.navigate", {"url": url})
        for frame in frames:
            state = browser.evaluate("Promise.race([" + attribute("data-waiting", "v === '%d'" % frame) +
                                     ", " + attribute("data-state", "v === 'failed' || v === 'ended'") +
                                     ".then(function (v) { return 'state ' + v; })])")
            if state != str(frame):
                raise RuntimeError("the page did not hold before frame %d (%s): %s" %
                                   (frame, state, browser.evaluate(
                                       "document.getElementById('message').textContent")))
            # The canvas's place in the page: events name pixels of the canvas.
            left, top = browser.evaluate(
                "(function () { var r = document.getElementById('canvas').getBoundingClientRect(); "
                "return [r.left, r.top]; })()")
            for action in steps[frame]:
                kind = action[0]
                if kind in ("key-down", "key-up") and len(action) == 2:
                    browser.command("Input.dispatchKeyEvent", key_event(kind, action[1]))
                elif kind == "mouse-move" and len(action) == 3:
                    at = {"x": left + int(action[1]) + 0.5, "y": top + int(action[2]) + 0.5}
                    browser.pointer = at
                    browser.command("Input.dispatchMouseEvent", dict(at, type="mouseMoved"))
                elif kind in ("mouse-down", "mouse-up") and len(action) == 2 and action[1] in BUTTONS:
                    at = browser.pointer or {"x": left, "y": top}
                    browser.command("Input.dispatchMouseEvent",
                                    dict(at, type="mousePressed" if kind == "mouse-down" else "mouseReleased",
                                         button=action[1], clickCount=1))
                else:
                    raise ValueError("not a step: " + ":".join([str(frame)] + action))
            browser.evaluate("ostriloGoOn()")
        browser.evaluate(attribute("data-state", "v === 'failed' || v === 'ended'"))
        with open(out, "w") as f:
            f.write(browser.evaluate("document.documentElement.outerHTML"))
    finally:
        browser.close()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Drives a page in headless Chromium through its DevTools protocol, over the pipe Chromium offers
(--remote-debugging-pipe: JSON messages ended by a zero byte, on file descriptors 3 and 4), with input
that reaches the page as a user's would.

usage: devtools.py CHROMIUM PROFILE URL STEP...
  wait:EXPR     waits until the page's JavaScript expression EXPR is true in JavaScript's sense (at most
                60 s of the wall clock) and prints its value on a line; exits 1 when it never is
  key:LETTER    presses and releases a letter key
  click:X,Y     presses and releases the left mouse button at (X, Y) of the page
"""
import json
import os
import subprocess
import sys
import time


class Browser:
    def __init__(self, chromium, profile):
        to_browser, self.commands = os.pipe()
        self.replies, from_browser = os.pipe()

        def descriptors():
            os.dup2(to_browser, 3)
            os.dup2(from_browser, 4)

        options = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--remote-debugging-pipe",
                   "--user-data-dir=" + profile]
        if os.geteuid() == 0:
            options.append("--no-sandbox")
        self.process = subprocess.Popen([chromium] + options + ["about:blank"], preexec_fn=descriptors,
                                        pass_fds=(3, 4), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self.pending = b""
        self.last = 0
        self.session = None

    def send(self, method, params=None):
        self.last += 1
        message = {"id": self.last, "method": method, "params": params or {}}
        if self.session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.pending:
                chunk = os.read(self.replies, 1 << 16)
                if not chunk:
                    sys.exit("devtools.py: Chromium closed its pipe")
                self.pending += chunk
            text, self.pending = self.pending.split(b"\0", 1)
            reply = json.loads(text)
            if reply.get("id") == self.last:
                return reply

    def open(self, url):
        target = self.send("Target.createTarget", {"url": url})["result"]["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["result"][
            "sessionId"]

    def evaluate(self, expression):
        # Before the page has its first script context there is nothing to evaluate in: no value yet.
        reply = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return reply.get("result", {}).get("result", {}).get("value")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    browser = Browser(sys.argv[1], sys.argv[2])
    try:
        browser.open(sys.argv[3])
        for step in sys.argv[4:]:
            kind, _, argument = step.partition(":")
            if kind == "wait":
                end = time.monotonic() + 60
                value = browser.evaluate(argument)
                while not value:
                    if time.monotonic() > end:
                        print("devtools.py: never true: " + argument, file=sys.stderr)
                        return 1
                    time.sleep(0.02)
                    value = browser.evaluate(argument)
                print(value, flush=True)
            elif kind == "key" and len(argument) == 1 and argument.isalpha():
                key = {"key": argument.lower(), "code": "Key" + argument.upper(),
                       "windowsVirtualKeyCode": ord(argument.upper())}
                for event in ("keyDown", "keyUp"):
                    browser.send("Input.dispatchKeyEvent", dict(key, type=event))
            elif kind == "click":
                x, y = (float(v) for v in argument.split(","))
                for event in ("mousePressed", "mouseReleased"):
                    browser.send("Input.dispatchMouseEvent",
                                 {"type": event, "x": x, "y": y, "button": "left", "clickCount": 1})
            else:
                sys.exit("devtools.py: unknown step " + step)
        return 0
    finally:
        browser.process.kill()
        browser.process.wait()


if __name__ == "__main__":
    sys.exit(main())

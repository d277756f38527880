#!/usr/bin/env python3
"""Drives a page in headless Chromium through its DevTools protocol, over the pipe Chromium offers
(--remote-debugging-pipe: JSON messages ended by a zero byte, on file descriptors 3 and 4), with input
that reaches the page as a user's would.

usage: devtools.py CHROMIUM PROFILE URL STEP...
  wait:EXPR     waits until the page's JavaScript expression EXPR is true in JavaScript's sense (at most
                60 s of the wall clock) and prints its value on a line; exits 1 when it never is
  key:LETTER    presses and releases a letter key
  click:X,Y     presses and releases the left mouse button at (X, Y) of the page

For a page in capture mode that holds before frames (its wait=N,M,... parameter, the player's -wait:),
so that input lands at a known frame:
  hold:N              waits until the page holds before frame N (its body's data-waiting); exits 1 when
                      the page ends or fails first
  key-down:KEY, key-up:KEY           a letter or digit key goes down, comes up
  mouse-move:X,Y                     the pointer moves to pixel (X, Y) of the canvas
  mouse-down:BUTTON, mouse-up:BUTTON left, right or middle, where the pointer is
  go-on               the page goes on (its ostriloGoOn())
  end:FILE            waits until the page has ended or failed and writes its document into FILE
These waits are on the page's state, seen by a MutationObserver of the page: no clock.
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
        target = self.send("Target.createTarget", {"url": "about:blank"})["result"]["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["result"][
            "sessionId"]
        # Page.navigate answers once the page's document is there: what is evaluated next runs in it.
        self.send("Page.enable")
        self.send("Page.navigate", {"url": url})

    def settle(self, expression):
        """The value of a JavaScript expression; when it is a promise, once that has settled."""
        reply = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                               "awaitPromise": True})
        result = reply.get("result", {})
        if "error" in reply or "exceptionDetails" in result:
            sys.exit("devtools.py: %s: %s" % (expression, json.dumps(reply.get("error") or result["exceptionDetails"])))
        return result.get("result", {}).get("value")

    def evaluate(self, expression):
        # Before the page has its first script context there is nothing to evaluate in: no value yet.
        reply = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return reply.get("result", {}).get("result", {}).get("value")


# A promise of the page's body attribute NAME once it has a value that PREDICATE (JavaScript, on v)
# accepts, watched by a MutationObserver. The page's body may not be there yet when it is asked.
def attribute(name, predicate):
    return """new Promise(function (resolve) {
  function look() {
    var v = document.body && document.body.getAttribute(%s);
    if (v !== null && (%s)) { observer.disconnect(); resolve(v); return true; }
    return false;
  }
  var observer = new MutationObserver(look);
  if (!look()) observer.observe(document, {attributes: true, childList: true, subtree: true});
})""" % (json.dumps(name), predicate)


# Sends an event (`dispatch`) to a page that holds, and waits until the page has received it (its body's
# data-input counts the events): Chromium may hand a mouse move to the page later than it answers.
def received(browser, dispatch):
    before = int(browser.settle("document.body.getAttribute('data-input') || '0'"))
    dispatch()
    browser.settle(attribute("data-input", "Number(v) > %d" % before))


ENDED = attribute("data-state", "v === 'ended' || v === 'failed'")


def key_event(kind, key):
    code = ("Key" + key.upper()) if key.isalpha() else ("Digit" + key)
    event = {"type": "keyDown" if kind == "key-down" else "keyUp", "key": key.lower(), "code": code,
             "windowsVirtualKeyCode": ord(key.upper()), "nativeVirtualKeyCode": ord(key.upper())}
    if kind == "key-down":
        event["text"] = key.lower()
    return event


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    browser = Browser(sys.argv[1], sys.argv[2])
    pointer = {"x": 0, "y": 0}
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
            elif kind == "hold" and argument.isdigit():
                state = browser.settle("Promise.race([%s, %s.then(function (v) { return 'state ' + v; })])" %
                                       (attribute("data-waiting", "v === '%s'" % argument), ENDED))
                if state != argument:
                    print("devtools.py: the page did not hold before frame %s (%s): %s" % (
                        argument, state, browser.evaluate("document.getElementById('message').textContent")),
                        file=sys.stderr)
                    return 1
            elif kind in ("key-down", "key-up") and len(argument) == 1 and argument.isalnum():
                received(browser, lambda: browser.send("Input.dispatchKeyEvent", key_event(kind, argument)))
            elif kind == "mouse-move":
                # Pixel (X, Y) of the canvas: the middle of that pixel of the page, where the canvas is.
                left, top = browser.settle("(function () { var r = document.getElementById('canvas')"
                                           ".getBoundingClientRect(); return [r.left, r.top]; })()")
                x, y = (int(v) for v in argument.split(","))
                pointer = {"x": left + x + 0.5, "y": top + y + 0.5}
                received(browser, lambda: browser.send("Input.dispatchMouseEvent", dict(pointer, type="mouseMoved")))
            elif kind in ("mouse-down", "mouse-up") and argument in ("left", "right", "middle"):
                received(browser, lambda: browser.send(
                    "Input.dispatchMouseEvent",
                    dict(pointer, type="mousePressed" if kind == "mouse-down" else "mouseReleased", button=argument,
                         clickCount=1)))
            elif kind == "go-on":
                browser.settle("ostriloGoOn()")
            elif kind == "end" and argument:
                browser.settle(ENDED)
                with open(argument, "w") as out:
                    out.write(browser.settle("document.documentElement.outerHTML"))
            else:
                sys.exit("devtools.py: unknown step " + step)
        return 0
    finally:
        browser.process.kill()
        browser.process.wait()


if __name__ == "__main__":
    sys.exit(main())

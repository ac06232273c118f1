#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An HTML body that tries everything a hostile sender would: scripts, event handlers, a
refresh, a form sent by script, javascript: links, remote images, style sheets and frames,
each reporting to this test's own HTTP server. The page of `brevoly-convert --standard` and
the saved HTML file are both opened in headless Chromium while the server listens: the
server must see no request at all (a script that runs is a request, a remote load is one).
The page must still show the HTML body's text through its frame.

Usage: html_safety_test.py BREVOLY-CONVERT
Exits 77 (skipped) when Chromium is missing.
"""
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.parse

requests = []


class Recorder(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        requests.append("GET " + self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.end_headers()
        self.wfile.write(b"x")

    def do_POST(self):
        requests.append("POST " + self.path)
        self.send_response(200)
        self.end_headers()

    def log_message(self, *args):
        pass


def hostile_html(base):
    return f"""<html><head>
<meta http-equiv="refresh" content="0; url={base}/refresh">
<link rel="stylesheet" href="{base}/style.css">
<script>fetch("{base}/script-fetch"); new Image().src = "{base}/script-image";</script>
<script src="{base}/script-src.js"></script>
<style>body {{ background: url("{base}/css-background"); }} @import url("{base}/css-import");</style>
<base href="{base}/base/">
</head>
<body onload="fetch('{base}/onload')">
<p>VISIBLE-HTML-TEXT: the body of the hostile message</p>
<img src="{base}/remote-image.png">
<img src="x" onerror="fetch('{base}/onerror')">
<img src="relative-through-base.png">
<svg><image href="{base}/svg-image"/></svg>
<object data="{base}/object"></object>
<embed src="{base}/embed">
<video src="{base}/video" autoplay></video>
<iframe src="{base}/iframe"></iframe>
<form id="f" action="{base}/form" method="post"><input name="a" value="b"></form>
<script>document.getElementById("f").submit();</script>
<a id="j" href="javascript:fetch('{base}/javascript-link')">link</a>
<script>document.getElementById("j").click();</script>
<a href="{base}/plain-link" ping="{base}/ping">a plain link</a>
</body></html>
"""


def message(base):
    html = hostile_html(base)
    return ("From: sender@example.com\r\nTo: you@example.com\r\nSubject: hostile html\r\n"
            "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\n" + html.replace("\n", "\r\n")).encode()


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def open_in_chromium(browser, path, profile):
    args = [browser, "--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
            "--user-data-dir=" + profile, "--virtual-time-budget=5000", "--dump-dom",
            "file://" + urllib.parse.quote(path)]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
    return done.stdout.decode("utf-8", "replace")


def main():
    converter = os.path.abspath(sys.argv[1])
    browser = chromium()
    if browser is None:
        print("SKIP: chromium is not installed (tools/deps.sh installs it)")
        return 77
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}"
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        mail = os.path.join(scratch, "hostile.eml")
        with open(mail, "wb") as f:
            f.write(message(base))
        done = subprocess.run([converter, "--standard", mail], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=scratch)
        out = done.stdout.decode("utf-8", "replace")
        m = re.search(r"^OK .* -> (.*)$", out, re.M)
        if not m:
            print("FAIL: no page:", out, done.stderr.decode("utf-8", "replace"))
            return 1
        page = m.group(1)
        if not os.path.isabs(page):
            page = os.path.join(scratch, page)
        files = os.path.splitext(page)[0] + ".files"
        saved = [os.path.join(files, n) for n in sorted(os.listdir(files))
                 if n.lower().endswith((".htm", ".html"))] if os.path.isdir(files) else []
        if not saved:
            failures.append("the HTML body was not saved in " + files)
        page_text = open(page, encoding="utf-8", errors="replace").read()
        if not re.search(r"<iframe\b[^>]*\bsandbox\b", page_text, re.I):
            failures.append("the page shows the HTML body without a sandboxed frame")
        for path in [page] + saved:
            with tempfile.TemporaryDirectory() as profile:
                dom = open_in_chromium(browser, path, profile)
            if path in saved and "VISIBLE-HTML-TEXT" not in dom:
                failures.append(os.path.basename(path) + ": the HTML body's text is not shown")
        if saved:
            head = open(saved[0], encoding="utf-8", errors="replace").read(2000)
            if not re.match(r"\s*(<!DOCTYPE[^>]*>\s*)?<meta\s+http-equiv=\"?Content-Security-Policy",
                            head, re.I):
                failures.append("the saved HTML does not begin with its Content-Security-Policy")
    server.shutdown()
    if requests:
        failures.append("the server was asked: " + ", ".join(sorted(set(requests))))
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("PASS: no request reached the server from the page or the saved HTML")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

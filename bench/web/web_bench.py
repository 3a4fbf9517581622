#!/usr/bin/python3
"""Measures epdkit-web as a small Pi would feel it: its resident memory idle and its peak while
it converts a 24-megapixel JPEG photo, and how long a page load takes on loopback (the page's
files, its session and the panel's state, each on a connection of its own as a browser's first
visit makes them). A measurement, not a test: it prints figures and checks nothing.

  usage: /usr/bin/python3 bench/web/web_bench.py BUILD [--loads N]
"""

import argparse
import http.client
import io
import json
import os
import pathlib
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw


def rss_kib(pid, field):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def photo_24mp():
    """A 6000 x 4000 picture with a photograph's detail (smooth shapes and grain), as a JPEG of
    the size a camera makes."""
    random.seed(1)
    small = Image.effect_noise((750, 500), 60).convert("RGB")
    picture = small.resize((6000, 4000), Image.BILINEAR)
    draw = ImageDraw.Draw(picture)
    for _ in range(40):
        x, y = random.randrange(6000), random.randrange(4000)
        r = random.randrange(100, 900)
        draw.ellipse((x - r, y - r, x + r, y + r),
                     fill=(random.randrange(256), random.randrange(256), random.randrange(256)))
    grain = Image.merge("RGB", [Image.effect_noise((6000, 4000), 40) for _ in range(3)])
    picture = Image.blend(picture, grain, 0.3)
    out = io.BytesIO()
    picture.save(out, "JPEG", quality=95)
    return out.getvalue()


def request(port, method, path, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request(method, path, body=body, headers={"Host": f"127.0.0.1:{port}", **(headers or {})})
    response = connection.getresponse()
    data = response.read()
    cookie = response.getheader("Set-Cookie")
    connection.close()
    return response.status, data, cookie


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--loads", type=int, default=300)
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    web = build / "bin" / "epdkit-web"
    show = build / "bin" / "epd_show_lgpio"
    root = pathlib.Path(tempfile.mkdtemp(prefix="epdkit-web-bench-"))
    for folder in ("inbox", "status", "state", "board"):
        (root / folder).mkdir()
    env = dict(os.environ, EPD_SIM_OUT=str(root / "board"), EPD_SIM_TRACE="0",
               EPD_SIM_TIME_RATE="1000", EPDKIT_LOCK=str(root / "lock"))
    watcher = subprocess.Popen([str(show), "--watch", str(root / "inbox" / "panel.png"),
                                "--publish", str(root / "status"), "--state", str(root / "state")],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = subprocess.Popen([str(web), "--inbox", str(root / "inbox"), "--status",
                               str(root / "status"), "--listen", "127.0.0.1:0"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        line = server.stdout.readline().decode()
        port = int(line.split(" is on ")[1].split()[0].rsplit(":", 1)[1].rstrip("/"))
        while not (root / "status" / "status.json").exists():
            time.sleep(0.05)

        # A page load, as a browser's first visit makes it.
        _, session, cookie = request(port, "GET", "/api/session")
        cookie = cookie.split(";")[0]
        csrf = json.loads(session)["csrf"]
        times = []
        for _ in range(args.loads):
            start = time.perf_counter()
            for path in ("/", "/style.css", "/app.js", "/favicon.svg"):
                request(port, "GET", path)
            for path in ("/api/session", "/api/status", "/api/history", "/api/events", "/api/fonts"):
                request(port, "GET", path, headers={"Cookie": cookie})
            times.append((time.perf_counter() - start) * 1000)
        times.sort()
        time.sleep(0.5)
        idle = rss_kib(server.pid, "VmRSS")
        idle_peak = rss_kib(server.pid, "VmHWM")

        jpeg = photo_24mp()
        start = time.perf_counter()
        status, data, _ = request(port, "POST", "/api/preview/picture?method=dither", jpeg,
                                  {"Cookie": cookie, "X-CSRF-Token": csrf,
                                   "Content-Type": "image/jpeg"})
        convert_s = time.perf_counter() - start
        if status != 200:
            sys.exit(f"the preview failed: {status} {data[:200]!r}")
        summary = json.loads(data)["summary"]
        peak = rss_kib(server.pid, "VmHWM")
        after = rss_kib(server.pid, "VmRSS")

        print(f"epdkit-web, {args.loads} page loads on loopback (9 requests each, a connection each):")
        print(f"  median {statistics.median(times):.1f} ms, 95th percentile "
              f"{times[int(0.95 * len(times))]:.1f} ms, slowest {times[-1]:.1f} ms")
        print(f"resident memory idle after them: {idle / 1024:.1f} MB (peak so far {idle_peak / 1024:.1f} MB)")
        print(f"a 24-megapixel JPEG ({len(jpeg) / 1e6:.1f} MB, 6000 x 4000) previewed, dithered, in "
              f"{convert_s:.2f} s: peak resident memory {peak / 1024:.1f} MB, "
              f"{after / 1024:.1f} MB after")
        print(f"  ({summary})")
    finally:
        for process in (server, watcher):
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=30)


if __name__ == "__main__":
    main()

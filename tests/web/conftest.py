"""What the web page's tests share: a watcher on the simulated board with a fast clock,
publishing its state, and epdkit-web in front of it on 127.0.0.1 (a port of its own), both
stopped by their process ids; requests with a session, and pictures to send.

The programs come from the build (EPD_TEST_WEB, EPD_TEST_SHOW); nothing is reached but
127.0.0.1."""

import http.client
import io
import json
import os
import pathlib
import select
import signal
import subprocess
import tempfile
import time
import urllib.parse

import pytest
from PIL import Image, ImageDraw

WEB = os.environ.get("EPD_TEST_WEB", "epdkit-web")
SHOW = os.environ.get("EPD_TEST_SHOW", "epd_show_lgpio")
# Virtual time runs this much faster than real time for the watcher: its 3 minutes between two
# refreshes take under a second.
TIME_RATE = "400"


def wait_for(check, seconds=20.0, what="the condition"):
    """Polls check() until it gives something true, for up to seconds; that value."""
    deadline = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class Watcher:
    """epd_show --watch on the simulated board, following inbox/panel.png, publishing in
    status/."""

    def __init__(self, root, time_rate=TIME_RATE, options=()):
        self.root = root
        self.inbox = root / "inbox"
        self.status = root / "status"
        self.board = root / "board"
        for folder in (self.inbox, self.status, self.board, root / "state"):
            folder.mkdir(exist_ok=True)
        env = dict(os.environ, EPD_SIM_OUT=str(self.board), EPD_SIM_TIME_RATE=time_rate,
                   EPD_SIM_TRACE="0", EPDKIT_LOCK=str(root / "panel.lock"))
        self.log = open(root / "watch.log", "wb")
        self.process = subprocess.Popen(
            [SHOW, "--watch", str(self.inbox / "panel.png"), "--publish", str(self.status),
             "--state", str(root / "state"), *options],
            env=env, stdout=subprocess.DEVNULL, stderr=self.log)
        wait_for(lambda: (self.status / "status.json").exists(), what="the watcher's status")

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)
        self.log.close()

    def refreshes(self):
        return sorted(self.board.glob("refresh-*.png"))

    def state(self):
        return json.loads((self.status / "status.json").read_text())


class Web:
    """epdkit-web on 127.0.0.1, a port the system chose; its URL read from its first line."""

    def __init__(self, watcher, *args, stdin=None):
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [WEB, "--inbox", str(watcher.inbox), "--status", str(watcher.status),
             "--listen", "127.0.0.1:0", *args],
            stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=self.log)
        ready, _, _ = select.select([self.process.stdout], [], [], 20)
        line = self.process.stdout.readline().decode() if ready else ""
        if " is on " not in line:
            self.process.kill()
            self.log.seek(0)
            raise AssertionError(f"epdkit-web did not start: {line!r} {self.log.read()!r}")
        self.url = line.split(" is on ")[1].split()[0]
        parts = urllib.parse.urlsplit(self.url)
        self.host, self.port = parts.hostname, parts.port
        self.tls = parts.scheme == "https"

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=10)
        self.process.stdout.close()
        self.log.close()
        return status


class Client:
    """Requests as the page makes them: the session's cookie, and its form token on POST."""

    def __init__(self, web, context=None):
        self.web = web
        self.context = context
        self.cookie = ""
        self.csrf = ""

    def connection(self):
        if self.web.tls:
            return http.client.HTTPSConnection(self.web.host, self.web.port, timeout=30,
                                               context=self.context)
        return http.client.HTTPConnection(self.web.host, self.web.port, timeout=30)

    def request(self, method, path, body=None, headers=None, token=True):
        connection = self.connection()
        sent = {"Host": f"127.0.0.1:{self.web.port}"}
        if self.cookie:
            sent["Cookie"] = self.cookie
        if method == "POST" and token:
            sent["X-CSRF-Token"] = self.csrf
        sent.update(headers or {})
        connection.request(method, path, body=body, headers=sent)
        response = connection.getresponse()
        data = response.read()
        for header, value in response.getheaders():
            if header.lower() == "set-cookie":
                self.cookie = value.split(";")[0]
        connection.close()
        return response, data

    def json(self, method, path, body=None, headers=None, status=200, token=True):
        response, data = self.request(method, path, body, headers, token)
        assert response.status == status, (response.status, data)
        return json.loads(data) if data else None

    def start(self):
        session = self.json("GET", "/api/session")
        self.csrf = session["csrf"]
        return session

    def form(self, path, fields, status=200):
        return self.json("POST", path, urllib.parse.urlencode(fields),
                         {"Content-Type": "application/x-www-form-urlencoded"}, status)

    def preview_picture(self, data, status=200, **options):
        query = urllib.parse.urlencode(options)
        return self.json("POST", f"/api/preview/picture?{query}", data,
                         {"Content-Type": "application/octet-stream"}, status)


def photo_jpeg(width=640, height=480):
    """A photograph-like JPEG: a gradient, a red disc, a black block."""
    picture = Image.new("RGB", (width, height))
    picture.putdata([(x * 255 // width, y * 255 // height, 128)
                     for y in range(height) for x in range(width)])
    draw = ImageDraw.Draw(picture)
    draw.ellipse((width // 4, height // 4, width * 3 // 4, height * 3 // 4), fill="red")
    draw.rectangle((0, 0, width // 5, height // 5), fill="black")
    out = io.BytesIO()
    picture.save(out, "JPEG", quality=90)
    return out.getvalue()


def pixels(png_bytes):
    return list(Image.open(io.BytesIO(png_bytes)).convert("RGB").getdata())


def data_url_pixels(url):
    import base64
    return pixels(base64.b64decode(url.split(",", 1)[1]))


@pytest.fixture
def watcher(tmp_path):
    w = Watcher(tmp_path)
    yield w
    w.stop()


@pytest.fixture
def web(watcher):
    server = Web(watcher)
    yield server
    assert server.stop() == 0


def set_password(root, password):
    """A password file made as a user makes it: epdkit-web --set-password, the password on
    standard input."""
    path = root / "password"
    done = subprocess.run([WEB, "--set-password", "--password-file", str(path)],
                          input=(password + "\n").encode(), capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return path

"""epdkit-web over HTTP, as a browser or an attacker would use it: a picture and a text from
preview to the panel through a real watcher, and every refusal (no session, no form token, a
Host that is not loopback, uploads too large or not pictures, paths, fields, passwords) leaving
the watched folder untouched."""

import json
import os
import ssl
import stat
import struct
import subprocess
import time
import zlib

import pytest
from conftest import (WEB, Client, Web, data_url_pixels, photo_jpeg, pixels, set_password,
                      wait_for)

INK = {(255, 255, 255), (0, 0, 0), (255, 0, 0)}


def untouched(watcher):
    return not (watcher.inbox / "panel.png").exists()


def test_every_answer_carries_the_security_headers(web):
    client = Client(web)
    for path in ("/", "/app.js", "/style.css", "/api/session", "/api/status", "/nothing"):
        response, _ = client.request("GET", path)
        headers = {name.lower(): value for name, value in response.getheaders()}
        policy = headers["content-security-policy"]
        assert "script-src 'self'" in policy and "unsafe-inline" not in policy, path
        assert "frame-ancestors 'none'" in policy, path
        assert headers["x-frame-options"] == "DENY", path
        assert headers["x-content-type-options"] == "nosniff", path
        assert headers["referrer-policy"] == "no-referrer", path
    client.cookie = ""
    response, _ = client.request("GET", "/api/session")
    cookie = dict(response.getheaders())["Set-Cookie"]
    assert "HttpOnly" in cookie and "SameSite=Strict" in cookie and "Secure" not in cookie


def test_a_picture_goes_from_preview_to_the_panel_exactly(web, watcher):
    client = Client(web)
    client.start()
    preview = client.preview_picture(photo_jpeg(), fit="fill", method="dither", rotate="90")
    assert "640 x 480 filling the panel, turned 90" in preview["summary"]
    shown = data_url_pixels(preview["png"])
    assert len(shown) == 200 * 200 and set(shown) <= INK
    assert untouched(watcher), "a preview writes nothing"
    client.form("/api/send", {"preview": preview["id"]})
    assert pixels((watcher.inbox / "panel.png").read_bytes()) == shown
    refresh = wait_for(watcher.refreshes, what="a refresh")[0]
    assert pixels(refresh.read_bytes()) == shown
    # The page's picture of the panel follows once the watcher says so.
    wait_for(lambda: watcher.state()["digest"], what="the digest")
    response, data = client.request("GET", "/api/shown.png")
    assert response.status == 200 and pixels(data) == shown
    history = client.json("GET", "/api/history")["pictures"]
    assert len(history) == 1
    response, data = client.request("GET", "/api/history/picture?id=" + history[0]["id"])
    assert pixels(data) == shown


def test_a_text_is_laid_out_as_the_show_programs_lay_it_out(web, watcher, tmp_path):
    client = Client(web)
    client.start()
    fonts = client.json("GET", "/api/fonts")
    assert "DejaVu Sans" in fonts["fonts"]
    fields = {"text": "Hello, panel\nline two", "font": "DejaVu Sans", "size": "30",
              "shrink": "1", "align": "centre", "colour": "red", "margin": "6"}
    preview = client.form("/api/preview/text", fields)
    shown = data_url_pixels(preview["png"])
    (tmp_path / "text.txt").write_text(fields["text"])
    board = tmp_path / "one-shot"
    env = dict(os.environ, EPD_SIM_OUT=str(board), EPDKIT_LOCK=str(tmp_path / "other.lock"))
    from conftest import SHOW
    subprocess.run([SHOW, "--text", str(tmp_path / "text.txt"), "--font", "DejaVu Sans",
                    "--size", "30", "--shrink", "--align", "centre", "--colour", "red",
                    "--margin", "6", "--quiet"], env=env, check=True, capture_output=True)
    assert pixels((board / "panel.png").read_bytes()) == shown
    assert (255, 0, 0) in shown
    client.form("/api/send", {"preview": preview["id"]})
    wait_for(watcher.refreshes, what="a refresh")


@pytest.mark.parametrize("fields, says", [
    ({"text": "x", "font": "../../etc/passwd"}, "no font of that name"),
    ({"text": "x", "font": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}, "no font of that"),
    ({"text": "x", "size": "0"}, "size is a whole number from 1 to 200"),
    ({"text": "x", "align": "justify"}, "align is one of"),
    ({"text": "x", "colour": "green"}, "colour is one of"),
    ({"text": ""}, "there is no text"),
    ({"text": "x", "bold": "1"}, "unknown field"),
    ({"text": "x" * (64 * 1024 + 1)}, "longer than 64 KiB"),
])
def test_text_fields_are_checked(web, watcher, fields, says):
    client = Client(web)
    client.start()
    result = client.form("/api/preview/text", fields, status=400)
    assert says in result["error"]
    assert untouched(watcher)


def png_header_only(width, height):
    """A PNG that declares width x height and holds one row: refused by its size, unread."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\0" * (3 * width + 1))) + chunk(b"IEND", b""))


@pytest.mark.parametrize("body, query, status, says", [
    (b"hello, not a picture", {}, 422, "not a PNG or JPEG picture"),
    (photo_jpeg()[:2000], {}, 422, "the file ends too early"),
    (png_header_only(20000, 20000), {}, 422, "more than 64 megapixels"),
    (b"", {}, 400, "no picture was sent"),
    (photo_jpeg(), {"fit": "stretch"}, 400, "fit is one of fit, fill"),
    (photo_jpeg(), {"rotate": "45"}, 400, "rotate is 0, 90, 180 or 270"),
    (photo_jpeg(), {"method": "dither", "threshold": "100"}, 400, "threshold goes with"),
    (photo_jpeg(), {"threshold": "256"}, 400, "threshold is a whole number from 0 to 255"),
    (photo_jpeg(), {"path": "/etc/passwd"}, 400, "unknown field"),
])
def test_pictures_are_checked_whole_before_anything_is_written(web, watcher, body, query, status,
                                                               says):
    client = Client(web)
    client.start()
    result = client.preview_picture(body, status=status, **query)
    assert says in result["error"]
    assert untouched(watcher)


def test_an_upload_over_the_bound_is_refused_unread(watcher):
    web = Web(watcher, "--max-upload", "1")
    try:
        client = Client(web)
        client.start()
        # The headers alone: the answer comes before a byte of the body is sent.
        connection = client.connection()
        connection.putrequest("POST", "/api/preview/picture")
        for name, value in (("Host", f"127.0.0.1:{web.port}"), ("Cookie", client.cookie),
                            ("X-CSRF-Token", client.csrf), ("Content-Length", str(2 << 20))):
            connection.putheader(name, value)
        connection.endheaders()
        response = connection.getresponse()
        assert response.status == 413
        assert "larger than 1 MB" in json.loads(response.read())["error"]
        connection.close()
        assert untouched(watcher)
    finally:
        assert web.stop() == 0


def test_an_upload_that_takes_too_long_is_cut_off(watcher):
    web = Web(watcher, "--upload-time", "1")
    try:
        client = Client(web)
        client.start()
        connection = client.connection()
        connection.putrequest("POST", "/api/preview/picture")
        for name, value in (("Host", f"127.0.0.1:{web.port}"), ("Cookie", client.cookie),
                            ("X-CSRF-Token", client.csrf), ("Content-Length", "100000")):
            connection.putheader(name, value)
        connection.endheaders()
        # A byte every 0.1 s, as a client that holds the connection (and its memory) would.
        start = time.monotonic()
        closed = False
        while not closed and time.monotonic() - start < 6:
            try:
                connection.sock.sendall(b"\xff")
                time.sleep(0.1)
            except OSError:
                closed = True
        assert closed, "the upload was not cut off"
        assert time.monotonic() - start < 4
        connection.close()
        assert untouched(watcher)
    finally:
        assert web.stop() == 0


def test_requests_without_a_session_or_its_token_are_refused(web, watcher):
    client = Client(web)
    assert client.json("GET", "/api/status", status=401)["error"].startswith("no session")
    client.start()
    preview = client.preview_picture(photo_jpeg())
    # Posted as a cross-site form would be: the cookie, but no token, or a wrong one.
    result = client.json("POST", "/api/send", f"preview={preview['id']}",
                         {"Content-Type": "application/x-www-form-urlencoded"}, status=403,
                         token=False)
    assert "token" in result["error"]
    client.json("POST", "/api/send", f"preview={preview['id']}",
                {"X-CSRF-Token": "0" * 64}, status=403, token=False)
    # Another session's preview is not this one's.
    other = Client(web)
    other.start()
    other.form("/api/send", {"preview": preview["id"]}, status=400)
    assert untouched(watcher)


def test_a_page_on_loopback_answers_no_other_name(web):
    client = Client(web)
    for host in ("attacker.example", "attacker.example:80", "127.0.0.1.attacker.example",
                 "localhost:80x", ""):
        response, data = client.request("GET", "/api/session", headers={"Host": host})
        assert response.status == 421, host
    for host in ("localhost", f"localhost:{web.port}", "127.0.0.1"):
        response, _ = client.request("GET", "/", headers={"Host": host})
        assert response.status == 200, host


def test_history_is_reached_by_the_ids_it_lists_only(web, watcher):
    client = Client(web)
    client.start()
    preview = client.preview_picture(photo_jpeg())
    client.form("/api/send", {"preview": preview["id"]})
    wait_for(lambda: client.json("GET", "/api/history")["pictures"], what="a history entry")
    (watcher.status / "history" / "secret.txt").write_text("not a picture")
    for bad in ("../status", "..%2Fstatus", "secret.txt", "secret", "%2Fetc%2Fpasswd"):
        response, _ = client.request("GET", "/api/history/picture?id=" + bad)
        assert response.status in (400, 404), bad
    (watcher.inbox / "panel.png").unlink()
    first = client.json("GET", "/api/history")["pictures"][0]["id"]
    client.form("/api/history/show", {"id": first})
    assert pixels((watcher.inbox / "panel.png").read_bytes()) == data_url_pixels(preview["png"])


def test_set_password_keeps_a_salted_hash_readable_by_its_owner_alone(tmp_path):
    first = set_password(tmp_path, "correct horse battery")
    hash_one = first.read_text()
    assert hash_one.startswith("$argon2id$") and "correct" not in hash_one
    assert stat.S_IMODE(first.stat().st_mode) == 0o600
    assert set_password(tmp_path, "correct horse battery").read_text() != hash_one  # salted
    short = subprocess.run([WEB, "--set-password", "--password-file", str(tmp_path / "p2")],
                           input=b"short\n", capture_output=True)
    assert short.returncode == 1 and b"at least 8 characters" in short.stderr
    assert not (tmp_path / "p2").exists()


def test_a_password_guards_everything_and_wrong_ones_wait(watcher, tmp_path):
    web = Web(watcher, "--password-file", str(set_password(tmp_path, "correct horse battery")))
    try:
        client = Client(web)
        session = client.start()
        assert session["password"] and not session["signed_in"]
        anonymous = client.cookie
        assert client.json("GET", "/api/status", status=401)["error"] == "the password is needed"
        client.preview_picture(photo_jpeg(), status=401)
        result = client.form("/api/login", {"password": "wrong"}, status=403)
        assert result["error"] == "wrong password"
        # At once again: the throttle answers, without checking.
        result = client.form("/api/login", {"password": "correct horse battery"}, status=429)
        assert "try again in" in result["error"]
        time.sleep(1.1)
        signed = client.form("/api/login", {"password": "correct horse battery"})
        assert signed["signed_in"] and client.cookie != anonymous
        client.csrf = signed["csrf"]
        client.json("GET", "/api/status")
        # The session from before the password is worth nothing now.
        stale = Client(web)
        stale.cookie = anonymous
        stale.json("GET", "/api/status", status=401)
        client.form("/api/logout", {})
        client.json("GET", "/api/status", status=401)
    finally:
        assert web.stop() == 0


def test_another_address_needs_a_password(watcher, tmp_path):
    done = subprocess.run([WEB, "--inbox", str(watcher.inbox), "--status", str(watcher.status),
                           "--listen", "0.0.0.0:0", "--password-file", str(tmp_path / "none")],
                          capture_output=True, timeout=20)
    assert done.returncode == 1 and b"cannot read the password file" in done.stderr
    # Under systemd: the credential the unit gives where no password was set, a bare newline.
    credentials = tmp_path / "credentials"
    credentials.mkdir()
    (credentials / "password").write_text("\n")
    done = subprocess.run([WEB, "--inbox", str(watcher.inbox), "--status", str(watcher.status),
                           "--listen", "0.0.0.0:0"], capture_output=True, timeout=20,
                          env=dict(os.environ, CREDENTIALS_DIRECTORY=str(credentials)))
    assert done.returncode == 1 and b"needs a password" in done.stderr


def test_systemds_credential_is_the_password(watcher, tmp_path, monkeypatch):
    credentials = tmp_path / "credentials"
    credentials.mkdir()
    set_password(tmp_path, "correct horse battery").rename(credentials / "password")
    monkeypatch.setenv("CREDENTIALS_DIRECTORY", str(credentials))
    web = Web(watcher)
    try:
        session = Client(web).start()
        assert session["password"] and not session["signed_in"]
    finally:
        assert web.stop() == 0


def test_tls_with_the_users_certificate(watcher, tmp_path):
    key, cert = tmp_path / "key.pem", tmp_path / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key),
                    "-out", str(cert), "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    web = Web(watcher, "--tls-cert", str(cert), "--tls-key", str(key))
    try:
        assert web.url.startswith("https://")
        client = Client(web, ssl.create_default_context(cafile=str(cert)))
        response, _ = client.request("GET", "/api/session")
        cookie = dict(response.getheaders())["Set-Cookie"]
        assert cookie.startswith("__Host-epdkit_session=") and "; Secure" in cookie
        plain = Client(web, ssl.create_default_context())  # the system's CAs do not know it
        with pytest.raises(ssl.SSLError):
            plain.request("GET", "/")
    finally:
        assert web.stop() == 0


def test_wrong_command_lines_say_what_is_wrong(watcher):
    cases = [
        (["--inbox"], "--inbox"),
        (["--inbox", "x", "--status", "y", "--panel", "9.9-bw"], "--panel is one of"),
        (["--inbox", "x", "--status", "y", "--tls-cert", "c"], "go together"),
        (["--inbox", "x", "--status", "y", "--max-upload", "65"], "--max-upload"),
        (["--upload-time", "0"], "--upload-time"),
        (["--inbox", "x", "--status", "y", "--listen", "web.example:80"], "numeric address"),
    ]
    for args, says in cases:
        done = subprocess.run([WEB, *args], capture_output=True, timeout=20)
        assert done.returncode in (1, 2) and says.encode() in done.stderr, (args, done.stderr)

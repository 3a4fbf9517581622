"""The page's schedule over HTTP, in front of a watcher that follows it: quiet hours and a
playlist set from previews and the history, the watcher holding the panel and then showing the
playlist's pictures as the page previewed them; and every refusal (a playlist faster than the
panel, quiet hours that cover the day, fields and names that are not the schedule's, a page
that saw an older playlist, no form token) leaving the schedule as it was."""

import json
import time

import pytest
from conftest import Client, Watcher, Web, data_url_pixels, photo_jpeg, pixels, wait_for


def quiet_now():
    """An hour either side of now, on the watcher's clock (TZ=UTC)."""
    minute = time.gmtime().tm_hour * 60 + time.gmtime().tm_min
    before, after = (minute - 60) % 1440, (minute + 60) % 1440
    return f"{before // 60:02d}:{before % 60:02d}-{after // 60:02d}:{after % 60:02d}"


@pytest.fixture
def scheduled(tmp_path, monkeypatch):
    """A watcher that follows the inbox's schedule too, on a clock of UTC."""
    monkeypatch.setenv("TZ", "UTC")
    w = Watcher(tmp_path, options=("--schedule", str(tmp_path / "inbox" / "schedule.json")))
    yield w
    w.stop()


@pytest.fixture
def web(scheduled):
    server = Web(scheduled)
    yield server
    assert server.stop() == 0


def schedule_file(watcher):
    path = watcher.inbox / "schedule.json"
    return path.read_text() if path.exists() else None


def test_quiet_hours_hold_the_playlist_which_the_watcher_shows_once_they_end(web, scheduled):
    client = Client(web)
    client.start()
    empty = client.json("GET", "/api/schedule")
    assert empty["quiet_hours"] == {"on": True, "spans": []}
    assert empty["playlist"]["items"] == [] and empty["min_every_s"] == 180
    client.form("/api/schedule/quiet", {"on": "1", "spans": quiet_now()})
    text = client.form("/api/preview/text", {"text": "Back at 3", "size": "40"})
    client.form("/api/schedule/add", {"preview": text["id"], "label": "Back\nat 3"})
    photo = client.preview_picture(photo_jpeg(), method="dither")
    schedule = client.form("/api/schedule/add", {"preview": photo["id"], "label": "photo.jpg"})
    schedule = client.form("/api/schedule/playlist", {"on": "1", "every": "3"})
    assert schedule["playlist"]["every_s"] == 180
    assert [item["label"] for item in schedule["playlist"]["items"]] == ["Back at 3", "photo.jpg"]

    # The watcher holds the panel in its quiet hours, and says until when.
    state = wait_for(lambda: (s := scheduled.state())["schedule"]["playlist"]["pictures"] == 2 and s,
                     what="the watcher to take the schedule")
    assert state["schedule"]["quiet_now"] and state["schedule"]["quiet_until_unix"] > time.time()
    time.sleep(1)  # 400 s of the watcher's clock: a picture every 180 s would have come
    assert scheduled.refreshes() == []
    # Off: the playlist's pictures come, as the page previewed them.
    client.form("/api/schedule/quiet", {"on": "0", "spans": quiet_now()})
    refreshes = wait_for(lambda: len(scheduled.refreshes()) >= 2 and scheduled.refreshes(),
                         what="the playlist's pictures")
    assert pixels(refreshes[0].read_bytes()) == data_url_pixels(text["png"])
    assert pixels(refreshes[1].read_bytes()) == data_url_pixels(photo["png"])
    # Its pictures are the page's to show, by the names the schedule lists.
    first = schedule["playlist"]["items"][0]["file"]
    response, data = client.request("GET", f"/api/schedule/picture?file={first}")
    assert response.status == 200 and pixels(data) == data_url_pixels(text["png"])


def test_the_playlist_is_reordered_and_a_picture_shown_before_added(web, scheduled):
    client = Client(web)
    client.start()
    preview = client.preview_picture(photo_jpeg())
    client.form("/api/send", {"preview": preview["id"]})
    shown = wait_for(lambda: client.json("GET", "/api/history")["pictures"], what="the history")
    client.form("/api/schedule/add", {"preview": preview["id"], "label": "one"})
    schedule = client.form("/api/schedule/add", {"history": shown[0]["id"], "label": "two"})
    items = schedule["playlist"]["items"]
    # The same planes are the same picture, once in the folder.
    assert items[0]["file"] == items[1]["file"]
    moved = client.form("/api/schedule/move", {"index": "2", "file": items[1]["file"], "to": "1"})
    assert [item["label"] for item in moved["playlist"]["items"]] == ["two", "one"]
    removed = client.form("/api/schedule/remove", {"index": "1", "file": items[0]["file"]})
    assert [item["label"] for item in removed["playlist"]["items"]] == ["one"]
    assert json.loads(schedule_file(scheduled))["playlist"]["items"] == removed["playlist"]["items"]


@pytest.mark.parametrize("change, fields, status, says", [
    ("quiet", {"spans": "25:00-07:00"}, 400, "quiet hours are HH:MM-HH:MM"),
    ("quiet", {"spans": "22:00-07:00,"}, 400, "quiet hours are HH:MM-HH:MM"),
    ("quiet", {"spans": "08:00-07:00,06:00-09:00"}, 422, "quiet hours cover the whole day"),
    ("quiet", {"spans": "22:00-07:00", "path": "/etc"}, 400, "unknown field"),
    ("quiet", {"on": "yes"}, 400, "on is 1 or 0"),
    ("playlist", {"every": "2"}, 422,
     "a playlist's picture every 2 min is more often than the 1.54-bwr panel allows: its "
     "pictures must be at least 3 min apart"),
    ("playlist", {"every": "0"}, 400, "every is a whole number from 1 to 10080"),
    ("playlist", {"on": "1"}, 400, "every is the minutes"),
    ("add", {"preview": "0" * 64}, 400, "no such preview"),
    ("add", {"history": "../status"}, 400, "no such picture in the history"),
    ("add", {"preview": "x", "history": "y"}, 400, "add one picture"),
    ("remove", {"index": "1", "file": "../../etc/passwd.png"}, 400, "file is the name"),
    ("remove", {"index": "1", "file": "playlist-0000000000000000.png"}, 409, "has changed"),
    ("move", {"index": "1", "file": "a.png"}, 400, "index and to are the places"),
    ("clear", {"all": "1"}, 404, "no such request"),
    ("files", {}, 404, "no such request"),
])
def test_a_change_the_watcher_would_refuse_is_refused_and_writes_nothing(web, scheduled, change,
                                                                         fields, status, says):
    client = Client(web)
    client.start()
    result = client.form(f"/api/schedule/{change}", fields, status=status)
    assert says in result["error"]
    assert schedule_file(scheduled) is None


def test_the_watchers_longer_interval_is_the_playlists_minimum(tmp_path, monkeypatch):
    monkeypatch.setenv("TZ", "UTC")
    watcher = Watcher(tmp_path, options=("--schedule", str(tmp_path / "inbox" / "schedule.json"),
                                         "--min-interval", "10m"))
    web = Web(watcher)
    try:
        client = Client(web)
        client.start()
        wait_for(lambda: watcher.state().get("rules"), what="the watcher's rules")
        assert client.json("GET", "/api/schedule")["min_every_s"] == 600
        result = client.form("/api/schedule/playlist", {"every": "5"}, status=422)
        assert result["error"].endswith("more often than the watcher's --min-interval allows: "
                                        "its pictures must be at least 10 min apart")
    finally:
        assert web.stop() == 0
        watcher.stop()


def test_a_schedule_that_cannot_be_read_is_said_and_started_again_only_when_asked(web, scheduled):
    (scheduled.inbox / "schedule.json").write_text('{"format": 1, "quiet_hours": []}')
    client = Client(web)
    client.start()
    shown = client.json("GET", "/api/schedule")
    assert "its quiet_hours is not an object" in shown["error"] and shown["playlist"] is None
    result = client.form("/api/schedule/quiet", {"spans": "22:00-07:00"}, status=409)
    assert "start a new schedule" in result["error"]
    assert json.loads(schedule_file(scheduled))["quiet_hours"] == []
    # The watcher says so too, once.
    wait_for(lambda: scheduled.state()["schedule"]["error"], what="the watcher's word on it")
    fresh = client.form("/api/schedule/clear", {})
    assert fresh["error"] is None and fresh["quiet_hours"]["spans"] == []


def test_a_change_without_the_form_token_is_refused(web, scheduled):
    client = Client(web)
    client.start()
    result = client.json("POST", "/api/schedule/quiet", "spans=22:00-07:00",
                         {"Content-Type": "application/x-www-form-urlencoded"}, status=403,
                         token=False)
    assert "token" in result["error"]
    assert schedule_file(scheduled) is None


def test_the_playlists_pictures_are_reached_by_the_names_it_lists_only(web, scheduled):
    client = Client(web)
    client.start()
    (scheduled.inbox / "playlist-0123456789abcdef.png").write_bytes(b"not in the schedule")
    (scheduled.inbox / "schedule.json").write_text('{"format": 1}')
    for bad in ("schedule.json", "playlist-0123456789abcdef.png", "../status/status.json",
                "..%2Fstatus%2Fstatus.json", "%2Fetc%2Fpasswd", ""):
        response, _ = client.request("GET", "/api/schedule/picture?file=" + bad)
        assert response.status == 404, bad

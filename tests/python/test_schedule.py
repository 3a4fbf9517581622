"""epdkit.Schedule writes the schedule that a watcher follows, as the web page writes it: its
pictures are the planes Panel.show would send, and a watcher on the simulated board shows them
in turn; a schedule the watcher would refuse is refused before anything is written. A Panel
with a state folder keeps quiet hours as --watch --quiet-hours does."""

import json
import os
import pathlib
import subprocess
import time

import pytest
from PIL import Image

import epdkit
from conftest import board_env, pixels_of, show_program


def around_now():
    """An hour either side of now, on a clock of UTC."""
    minute = time.gmtime().tm_hour * 60 + time.gmtime().tm_min
    before, after = (minute - 60) % 1440, (minute + 60) % 1440
    return f"{before // 60:02d}:{before % 60:02d}-{after // 60:02d}:{after % 60:02d}"


def later_today():
    """A span of quiet hours that does not hold now, on a clock of UTC."""
    minute = time.gmtime().tm_hour * 60 + time.gmtime().tm_min
    start, end = (minute + 120) % 1440, (minute + 180) % 1440
    return f"{start // 60:02d}:{start % 60:02d}-{end // 60:02d}:{end % 60:02d}"


@pytest.fixture
def utc(monkeypatch):
    monkeypatch.setenv("TZ", "UTC")
    time.tzset()
    yield
    monkeypatch.undo()
    time.tzset()


def test_a_schedule_is_written_as_the_watcher_reads_it_and_shown_in_turn(tmp_path):
    red = Image.new("RGB", (120, 80), (220, 20, 20))
    schedule = epdkit.Schedule(quiet_hours=["22:00-07:00"], every=180)
    schedule.add(red, label="red")
    schedule.add(text="Back at 3\nthe key is under the mat", size=40, shrink=True)
    assert schedule.labels == ("red", "Back at 3\nthe key is under the mat")
    inbox = tmp_path / "inbox"
    inbox.mkdir()
    assert schedule.write(inbox) == str(inbox / "schedule.json")
    written = json.loads((inbox / "schedule.json").read_text())
    assert written["quiet_hours"] == {"on": True, "spans": ["22:00-07:00"]}
    items = written["playlist"]["items"]
    assert written["playlist"]["every_s"] == 180
    assert [item["label"] for item in items] == ["red", "Back at 3 the key is under the mat"]
    # Each picture is the planes a show sends for it.
    assert epdkit.to_planes(str(inbox / items[0]["file"])) == epdkit.to_planes(red)
    text = epdkit.to_planes(str(inbox / items[1]["file"]))

    # A watcher on the simulated board shows them in turn (no quiet hours at its midday).
    (inbox / "panel.png").write_bytes(b"")  # nothing readable: the playlist shows its own
    board = tmp_path / "board"
    env = board_env(board, python=False, time_rate=2000, refresh_ms=0, trace=0)
    env["TZ"] = f"NOON{time.gmtime().tm_hour - 12:+d}"  # about noon there: not quiet
    watcher = subprocess.Popen([show_program("lgpio"), "--watch", str(inbox / "panel.png"),
                                "--schedule", str(inbox / "schedule.json"),
                                "--state", str(tmp_path / "state")],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 60
        while len(list(board.glob("refresh-*.png"))) < 2 and time.monotonic() < deadline:
            time.sleep(0.05)
    finally:
        watcher.terminate()
        err = watcher.communicate(timeout=30)[1].decode()
    shown = sorted(board.glob("refresh-*.png"))
    assert len(shown) >= 2, err
    assert pixels_of(shown[0]) == epdkit.preview(red).tobytes()
    assert pixels_of(shown[1]) == epdkit.preview(text).tobytes()
    assert "shown: playlist picture 2 of 2" in err


@pytest.mark.parametrize("make, says", [
    (lambda: epdkit.Schedule(every=120),
     "a playlist's picture every 2 min is more often than the 1.54-bwr panel allows: its "
     "pictures must be at least 3 min apart"),
    (lambda: epdkit.Schedule(["08:00-07:00", "06:00-09:00"]), "cover the whole day"),
    (lambda: epdkit.Schedule(["22-7"]), "quiet_hours: quiet hours are HH:MM-HH:MM"),
    (lambda: epdkit.Schedule(["22:00-07:00"] * 9), "its quiet_hours' spans are not a list of up"),
])
def test_a_schedule_the_watcher_would_refuse_is_refused_and_writes_nothing(tmp_path, make, says):
    epdkit.Schedule(every=600).write(tmp_path)
    before = (tmp_path / "schedule.json").read_text()
    with pytest.raises(epdkit.OptionError) as raised:
        make().write(tmp_path)
    assert says in str(raised.value) and raised.value.status == 2
    assert (tmp_path / "schedule.json").read_text() == before


def test_a_schedules_arguments_are_checked(tmp_path):
    with pytest.raises(TypeError):
        epdkit.Schedule("22:00-07:00")
    with pytest.raises(epdkit.OptionError):
        epdkit.Schedule(every=30)
    with pytest.raises(epdkit.OptionError):
        epdkit.Schedule().add()
    many = epdkit.Schedule(every=600)
    for _ in range(51):
        many.add(text="x")
    with pytest.raises(epdkit.OptionError):
        many.write(tmp_path)
    assert not (tmp_path / "schedule.json").exists()
    with pytest.raises(epdkit.StateError):
        epdkit.Schedule(every=600).write(tmp_path / "no" / "such")
    # A canvas of another panel is not the schedule's.
    with pytest.raises(epdkit.PictureError):
        epdkit.Schedule().add(epdkit.Canvas(panel="2.9-bw"))


def test_a_panel_keeps_quiet_hours_and_clears_to_white_in_them(tmp_path, utc):
    canvas = epdkit.Canvas()
    canvas.rectangle(10, 10, 60, 60, epdkit.RED, fill=True)
    with epdkit.Panel("sim", state_dir=tmp_path / "quiet", quiet_hours=[around_now()]) as panel:
        with pytest.raises(epdkit.TooSoonError) as raised:
            panel.show(canvas, wait=False)
        assert "in its quiet hours" in str(raised.value)
        assert 3000 < raised.value.wait <= 3660
        # A panel put away must be white: that is not held by them.
        assert panel.white(wait=False).refreshed
    with epdkit.Panel("sim", state_dir=tmp_path / "day", quiet_hours=[later_today()]) as panel:
        assert panel.show(canvas, wait=False).refreshed
    with pytest.raises(epdkit.OptionError):
        epdkit.Panel("sim", quiet_hours=["22:00-07:00"])
    with pytest.raises(epdkit.OptionError):
        epdkit.Panel("sim", state_dir=tmp_path / "bad", quiet_hours=["7-8"])

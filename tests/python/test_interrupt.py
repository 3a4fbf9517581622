"""Ctrl-C during a refresh: the panel is put to sleep first, then KeyboardInterrupt is raised;
the GIL is released while the panel works, so that the program's other threads run; an uncaught
Ctrl-C leaves the simulated board's files whole; and close() from another thread lets a show
under way end first, or fail cleanly."""

import json
import signal
import subprocess
import sys
import time

import pytest

from conftest import board_env

# A show on a board whose refresh takes 1.5 s of real time, beside a thread that counts.
PROGRAM = """
import signal, sys, threading, time
signal.signal(signal.SIGINT, signal.default_int_handler)  # a shell may start it ignored
import epdkit
ticks = 0
def count():
    global ticks
    while True:
        ticks += 1
        time.sleep(0.005)
threading.Thread(target=count, daemon=True).start()
canvas = epdkit.Canvas()
canvas.circle(100, 100, 60, epdkit.RED, fill=True)
with epdkit.Panel("sim") as panel:
    print("showing", flush=True)
    started = time.monotonic()
    before = ticks
    try:
        panel.show(canvas)
        print("shown", flush=True)
    except KeyboardInterrupt:
        print("interrupted", round(time.monotonic() - started, 3), ticks - before, flush=True)
"""


def test_ctrl_c_during_a_refresh_puts_the_panel_to_sleep_before_keyboard_interrupt(tmp_path):
    env = board_env(tmp_path, realtime=1, refresh_ms=1500)
    program = subprocess.Popen([sys.executable, "-c", PROGRAM], env=env, text=True,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert program.stdout.readline() == "showing\n"
    # The board writes the refresh's picture as the refresh starts: the signal comes during it.
    deadline = time.monotonic() + 60
    while not (tmp_path / "refresh-01.png").exists():
        assert time.monotonic() < deadline, "the refresh never started"
        time.sleep(0.01)
    program.send_signal(signal.SIGINT)
    out, err = program.communicate(timeout=60)
    assert program.returncode == 0, err
    words = out.split()
    assert words[0] == "interrupted", out
    # Raised once the refresh was over (1.5 s) and the panel asleep, not when the signal came.
    assert float(words[1]) >= 1.5
    assert int(words[2]) > 50, "the other thread did not run while the panel worked"
    summary = (tmp_path / "summary.txt").read_text()
    assert "refreshes: 1\n" in summary
    assert "violations: 0\n" in summary  # no byte while busy, no panel left awake
    wire = [line for line in (tmp_path / "trace.txt").read_text().splitlines() if " spi " in line]
    assert "dc=0" in wire[-2] and "0x10" in wire[-2], "the last command was not deep sleep"


# An uncaught Ctrl-C, after a show or during one: Python ends itself by SIGINT once it is
# finalised, after which no duty at exit of the C library runs; the board's files are whole
# all the same, the panel asleep at their end.
UNCAUGHT = """
import os, pathlib, signal, threading, time
signal.signal(signal.SIGINT, signal.default_int_handler)  # a shell may start it ignored
import epdkit
def interrupt_as_the_refresh_begins():
    while not (pathlib.Path(os.environ["EPD_SIM_OUT"]) / "refresh-01.png").exists():
        time.sleep(0.005)
    os.kill(os.getpid(), signal.SIGINT)
panel = epdkit.Panel("sim")
if DURING:
    threading.Thread(target=interrupt_as_the_refresh_begins, daemon=True).start()
panel.show(epdkit.Canvas())
os.kill(os.getpid(), signal.SIGINT)
time.sleep(10)
"""


@pytest.mark.parametrize("during", [False, True], ids=["after a show", "during a refresh"])
def test_an_uncaught_ctrl_c_leaves_the_board_files_whole(during, tmp_path):
    env = board_env(tmp_path, realtime=1, refresh_ms=1000)
    ended = subprocess.run([sys.executable, "-c", f"DURING = {during}\n" + UNCAUGHT], env=env,
                           capture_output=True, text=True, timeout=60)
    assert ended.returncode == -signal.SIGINT, ended.stderr
    assert "KeyboardInterrupt" in ended.stderr
    summary = (tmp_path / "summary.txt").read_text()
    assert "refreshes: 1\n" in summary and "violations: 0\n" in summary, summary
    trace = (tmp_path / "trace.txt").read_text().splitlines()
    assert trace[-1].startswith("# virtual time: "), "the trace has no end"
    wire = [line for line in trace if " spi " in line]
    assert "dc=0" in wire[-2] and "0x10" in wire[-2], "the last command was not deep sleep"


# close() from another thread while a show is under way: a show whose panel cycle has begun
# ends first, the panel asleep, and close() waits for it; one that has not begun it raises the
# closed Panel's ValueError, and sends nothing.
CLOSE_DURING_A_SHOW = """
import json, os, pathlib, threading, time
import epdkit
from epdkit import _panel
panel = epdkit.Panel("sim")
ended = {}
def show():
    try:
        ended["show"] = str(panel.show(epdkit.Canvas()))[:6]
    except Exception as error:
        ended["show"] = f"{type(error).__name__}: {error}"
    ended["show at"] = time.monotonic()
if CYCLE_BEGUN:
    shower = threading.Thread(target=show)
    shower.start()
    while not (pathlib.Path(os.environ["EPD_SIM_OUT"]) / "refresh-01.png").exists():
        time.sleep(0.005)
else:
    # The picture is made, then another thread closes the Panel before the cycle begins.
    made = _panel.planes_of
    def planes_then_closed(*args, **options):
        planes = made(*args, **options)
        closer = threading.Thread(target=panel.close)
        closer.start()
        closer.join()
        return planes
    _panel.planes_of = planes_then_closed
    shower = threading.Thread(target=show)
    shower.start()
panel.close()
ended["closed at"] = time.monotonic()
shower.join()
print(json.dumps({"show": ended["show"], "close waited": ended["closed at"] >= ended["show at"]}))
"""


@pytest.mark.parametrize("begun,said,waited", [
    (True, "canvas", True),
    (False, "ValueError: the Panel is closed", False),
], ids=["cycle begun", "cycle not begun"])
def test_close_from_another_thread_lets_a_show_end_or_fail_cleanly(begun, said, waited,
                                                                    tmp_path):
    env = board_env(tmp_path, realtime=1, refresh_ms=1000)
    ended = subprocess.run([sys.executable, "-c", f"CYCLE_BEGUN = {begun}\n" + CLOSE_DURING_A_SHOW],
                           env=env, capture_output=True, text=True, timeout=60)
    assert ended.returncode == 0, ended.stderr
    outcome = json.loads(ended.stdout)
    assert outcome["show"] == said
    if waited:
        assert outcome["close waited"]
    summary = (tmp_path / "summary.txt").read_text()
    assert f"refreshes: {1 if begun else 0}\n" in summary and "violations: 0\n" in summary, summary

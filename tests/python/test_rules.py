"""A Panel with a state folder keeps the rules of a three-colour panel as --watch keeps them,
in the same state file: the interval across Panels and programs, no refresh of the picture the
panel shows but for the maximum age, a failed refresh that counts, a wait that Ctrl-C ends
without touching the panel, and a damaged state that costs one interval. On the simulated
board with a fast clock (EPD_SIM_TIME_RATE): a minute of waiting passes in a fraction of a
second."""

import json
import signal
import subprocess
import sys
import time

import pytest
from PIL import Image

import epdkit
from conftest import BOARD_LIBRARIES, board_env, show_program

FAST = {"time_rate": 1000, "refresh_ms": 0}
INTERVAL = 180  # the default, in seconds

# A program's start: the pictures, and a Panel on the state folder STATE.
PROLOGUE = """
import json, sys, time, warnings
import epdkit
from PIL import Image
warnings.simplefilter("ignore", epdkit.SimulatedBoardWarning)
RED = Image.new("RGB", (40, 40), (220, 20, 20))
BLACK = Image.new("RGB", (40, 40), (0, 0, 0))
def panel(**rules):
    return epdkit.Panel("sim", state_dir=sys.argv[1], **rules)
def did(shown):
    return [shown.refreshed, shown.waited]
def too_soon(call):
    try:
        call()
    except epdkit.TooSoonError as error:
        return ["too soon", error.wait, error.status]
    return ["not refused"]
events = []
"""


@pytest.fixture
def rules_program(tmp_path):
    """Runs PROLOGUE + code in a program of its own on the state folder tmp_path/state, and
    gives (the events it printed as JSON, the run)."""
    count = [0]

    def run(code, **settings):
        count[0] += 1
        folder = tmp_path / f"python-{count[0]}"
        env = board_env(folder, **{**FAST, **settings})
        completed = subprocess.run(
            [sys.executable, "-c", PROLOGUE + code + "\nprint(json.dumps(events))",
             str(tmp_path / "state")], env=env, text=True, capture_output=True, timeout=120)
        assert completed.returncode == 0, completed.stderr
        return json.loads(completed.stdout.splitlines()[-1]), completed, folder

    return run


def within_interval(seconds):
    """A wait for the interval's end, short of the whole interval by the few seconds a board's
    set-up and a program's start take."""
    return INTERVAL - 10 < seconds <= INTERVAL


def refreshes(folder):
    return int(next(line.split()[1] for line in (folder / "summary.txt").read_text().splitlines()
                    if line.startswith("refreshes:")))


def test_the_interval_and_an_unchanged_picture_across_panels_of_one_program(rules_program):
    events, _, folder = rules_program("""
with panel() as p:
    events.append(did(p.show(RED)))
    events.append(did(p.show(RED)))
with panel() as p:  # a second Panel knows it all from the state
    events.append(did(p.show(RED)))
    events.append(too_soon(lambda: p.show(BLACK, wait=False)))
    events.append(did(p.show(BLACK)))
    events.append(did(p.white(wait=True)))
""")
    first, unchanged, still, refused, waited, white = events
    assert first == [True, 0] and unchanged == [False, 0] and still == [False, 0]
    assert refused[0] == "too soon" and within_interval(refused[1]) and refused[2] is None
    assert waited[0] and within_interval(waited[1])
    assert white[0] and INTERVAL <= white[1] < INTERVAL + 1  # right after the last refresh
    assert refreshes(folder) == 3


def test_the_interval_and_the_maximum_age_across_programs(rules_program):
    events, _, _ = rules_program("events.append(did(panel().show(RED)))")
    assert events == [[True, 0]]
    events, _, _ = rules_program("""
p = panel()
events.append(did(p.show(RED)))
events.append(too_soon(lambda: p.show(BLACK, wait=False)))
""")
    assert events[0] == [False, 0] and within_interval(events[1][1])
    # The same picture once the maximum age has passed (in real time: the state's clocks).
    events, _, _ = rules_program("""
time.sleep(1.2)
events.append(did(panel(min_interval=0, max_age=1).show(RED)))
""")
    assert events == [[True, 0]]


def test_a_refresh_that_timed_out_counts_for_the_interval(rules_program):
    # A refresh longer than the busy limit: stopped by a reset once the picture was sent.
    events, _, _ = rules_program("""
try:
    panel().show(RED)
except epdkit.BusyTimeoutError as error:
    events.append(error.status)
""", refresh_ms=60000)
    assert events == [5]
    # What the panel shows is not known, and the next refresh waits for the interval.
    events, _, _ = rules_program("events.append(did(panel().show(RED)))")
    assert events[0][0] and within_interval(events[0][1])


def test_ctrl_c_in_the_wait_for_the_interval_touches_nothing(tmp_path, rules_program):
    code = PROLOGUE + """
import signal
signal.signal(signal.SIGINT, signal.default_int_handler)
with panel() as p:
    p.show(RED)
    print("waiting", flush=True)
    started = time.monotonic()
    try:
        p.show(BLACK)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic() - started, flush=True)
"""
    folder = tmp_path / "interrupted"
    program = subprocess.Popen([sys.executable, "-c", code, str(tmp_path / "state")],
                               env=board_env(folder, refresh_ms=0), text=True,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert program.stdout.readline() == "waiting\n"
    time.sleep(0.5)  # in the wait of 180 s, on a clock of real time
    program.send_signal(signal.SIGINT)
    out, err = program.communicate(timeout=60)
    assert program.returncode == 0, err
    word, seconds = out.split()
    assert word == "interrupted" and float(seconds) < 10
    assert refreshes(folder) == 1
    # Nothing was recorded: the panel shows the red picture, and its interval still runs.
    events, _, _ = rules_program("""
p = panel()
events.append(did(p.show(RED)))
events.append(too_soon(lambda: p.show(BLACK, wait=False)))
""")
    assert events[0] == [False, 0] and events[1][0] == "too soon"


def test_a_panel_and_a_watcher_on_one_state_folder_agree(tmp_path, rules_program):
    RED_FILE, BLACK_FILE = tmp_path / "red.png", tmp_path / "black.png"
    Image.new("RGB", (40, 40), (220, 20, 20)).save(RED_FILE)
    Image.new("RGB", (40, 40), (0, 0, 0)).save(BLACK_FILE)
    lib = BOARD_LIBRARIES[0]

    def watch(picture):
        """The watcher's log, from its start to its first event on the picture (a wait for the
        interval at its start comes before it)."""
        env = board_env(tmp_path / f"watch-{picture.stem}", python=False, **FAST)
        watcher = subprocess.Popen([show_program(lib), "--watch", str(picture), "--state",
                                    str(tmp_path / "state")], env=env, text=True,
                                   stderr=subprocess.PIPE)
        log, deadline = [], time.monotonic() + 60
        try:
            while not log or log[-1].split(": ")[1:2] not in (["shown"], ["skipped"]):
                assert time.monotonic() < deadline and watcher.poll() is None, log
                log.append(watcher.stderr.readline())
        finally:
            watcher.send_signal(signal.SIGTERM)
            watcher.communicate(timeout=60)
        return log

    assert "shown: " in watch(RED_FILE)[-1]
    events, _, _ = rules_program(f"""
p = panel()
events.append(did(p.show({str(RED_FILE)!r})))
events.append(did(p.show({str(BLACK_FILE)!r})))
""")
    assert events[0] == [False, 0], "the Python panel did not know the watcher's picture"
    assert events[1][0] and within_interval(events[1][1]), "nor the watcher's interval"
    assert "skipped: " in watch(BLACK_FILE)[-1], "the watcher did not know the Python picture"


@pytest.mark.parametrize("damage", ["garbage", "cut short"])
def test_a_damaged_state_costs_one_interval_and_is_said(damage, tmp_path, rules_program):
    rules_program("panel().show(RED)")
    state = tmp_path / "state" / "panel.state"
    state.write_bytes(b"\x00not a state\n" if damage == "garbage" else state.read_bytes()[:-9])
    events, run, _ = rules_program("events.append(did(panel().show(RED)))")
    assert "cannot be used" in run.stderr and str(state) in run.stderr
    assert events[0][0] and within_interval(events[0][1])


def test_the_rules_options_are_checked_before_the_board_is_touched(tmp_path):
    (tmp_path / "file").write_text("")
    cases = [
        ({"min_interval": 10}, epdkit.OptionError, "give state_dir"),
        ({"state_dir": tmp_path, "min_interval": -1}, epdkit.OptionError, "0 to 86400"),
        ({"state_dir": tmp_path, "max_age": 0}, epdkit.OptionError, "1 to 2592000"),
        ({"state_dir": tmp_path, "min_interval": 600, "max_age": 60}, epdkit.OptionError,
         "shorter than min_interval"),
        ({"state_dir": tmp_path, "min_interval": "3"}, TypeError, "number of seconds"),
        ({"state_dir": b"/tmp"}, TypeError, "not bytes"),
        ({"state_dir": ""}, epdkit.OptionError, "not ''"),
        ({"state_dir": tmp_path / "file"}, epdkit.StateError, "cannot keep the panel's state"),
    ]
    for options, error, said in cases:
        with pytest.raises(error, match=said):
            epdkit.Panel("sim", **options)
    # The board was released: a Panel opens, and shows as it did before the rules.
    with epdkit.Panel("sim", state_dir=tmp_path / "state") as panel:
        assert repr(panel.show(Image.new("RGB", (4, 4)))).endswith("refreshed=True, waited=0.000)")

"""One owner of the panel: a Panel holds the show programs' lock while it is open, so that a
show program, a watcher or another program's Panel is refused while it is, and it is refused
while they hold the panel; whoever is refused touches no line."""

import os
import signal
import subprocess
import time

import pytest
from PIL import Image

import epdkit
from conftest import BOARD_LIBRARIES, REPORT_ERROR, board_env, reported, show_program, simulated

LIB = BOARD_LIBRARIES[0]
LOCK = os.environ["EPDKIT_LOCK"]  # the tests' own process's

pytestmark = [pytest.mark.skipif(not simulated(LIB), reason=f"this build's {LIB} drives a board"),
              pytest.mark.filterwarnings("ignore::epdkit.SimulatedBoardWarning")]


def untouched(folder):
    """Whether a program's simulated board saw no line and no byte."""
    trace = folder / "trace.txt"
    return not trace.exists() or not trace.read_text().strip()


def test_a_panel_holds_the_lock_from_open_to_close_or_until_it_is_collected(run_show):
    panel = epdkit.Panel(LIB)
    refused = run_show(LIB, "--white", lock=LOCK)
    assert refused.status == 9
    assert refused.stderr_line() == (f"the panel is in use: process {os.getpid()} (python3) "
                                     f"holds its lock, {LOCK}; nothing was sent")
    assert untouched(refused.folder)
    # Beside it, another board library's Panel in this program would drive the same panel.
    for other in BOARD_LIBRARIES[1:]:
        with pytest.raises(epdkit.PanelInUseError, match=f"as Panel\\({LIB!r}\\)") as twice:
            epdkit.Panel(other)
        assert twice.value.status == 9
    with epdkit.Panel("sim"):  # drives no panel, takes no lock
        pass
    panel.close()
    assert run_show(LIB, "--white", lock=LOCK).status == 0
    panel = epdkit.Panel(LIB)
    del panel  # closed as it goes: the lock with it
    assert run_show(LIB, "--white", lock=LOCK).status == 0


def test_a_panel_is_refused_while_a_show_program_or_a_watcher_holds_the_panel(run_python,
                                                                               tmp_path):
    holders = {
        "watcher": [show_program(LIB), "--watch", "picture.png", "--state", "state"],
        "panel": ["/usr/bin/python3", "-c",
                  f"import epdkit, sys, warnings\nwarnings.simplefilter('ignore')\n"
                  f"panel = epdkit.Panel({LIB!r})\nprint('open', flush=True)\nsys.stdin.read()"],
    }
    Image.new("RGB", (50, 50), (200, 0, 0)).save(tmp_path / "picture.png")
    lock = tmp_path / "panel.lock"
    for name, command in holders.items():
        env = board_env(tmp_path / name, python=name == "panel", lock=lock, time_rate=1000)
        holder = subprocess.Popen(command, cwd=tmp_path, env=env, text=True,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        try:
            if name == "panel":
                assert holder.stdout.readline() == "open\n", holder.stderr.read()
            else:
                deadline = time.monotonic() + 60
                while "shown:" not in holder.stderr.readline():
                    assert time.monotonic() < deadline and holder.poll() is None
            run = run_python(REPORT_ERROR + f"report(lambda: epdkit.Panel({LIB!r}))", lock=lock)
            report = reported(run)
            assert report["type"] == "PanelInUseError", (name, report)
            assert report["status"] == 9
            program = os.path.basename(command[0])[:15]  # as the system names a process
            assert report["message"] == (f"the panel is in use: process {holder.pid} ({program}) "
                                         f"holds its lock, {lock}; nothing was sent")
            assert untouched(run.folder)
        finally:
            holder.send_signal(signal.SIGTERM)
            holder.communicate(timeout=60)
        # Once the holder has ended, the panel is free.
        assert reported(run_python(REPORT_ERROR + f"report(lambda: epdkit.Panel({LIB!r}).white())",
                                   lock=lock))["type"] is None


def test_a_lock_that_is_no_plain_file_is_refused_at_once(run_python, tmp_path):
    # Anyone may put a pipe where the lock goes: opening it must not wait for a writer.
    lock = tmp_path / "panel.lock"
    os.mkfifo(lock)
    run = run_python(REPORT_ERROR + f"report(lambda: epdkit.Panel({LIB!r}))", lock=lock,
                     timeout=30)
    report = reported(run)
    assert report["type"] == "PanelInUseError"
    assert report["status"] == 9
    assert report["message"] == (f"the panel's lock {lock} is a pipe, not a plain file (remove it, "
                                 f"or name another lock with EPDKIT_LOCK); nothing was sent")
    assert untouched(run.folder)

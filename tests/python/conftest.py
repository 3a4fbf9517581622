"""What the Python tests share: the package as the build assembles it, the show programs on the
simulated board, pictures of each kind, and a simulated board in the tests' own process.

The tests' own process has one simulated board for its whole run (the board reads its
EPD_SIM_* settings once); tests of other settings run a program of their own (run_python).
Every program a test starts, and the tests' own process, has a panel's lock file of its own
(EPDKIT_LOCK), so that tests run side by side; tests of the lock name one file for several."""

import importlib
import json
import os
import pathlib
import subprocess
import sys
import tempfile

import numpy as np
import pytest
from PIL import Image, ImageDraw

# Before the package touches a board: this process's board writes here, without a trace, and
# a refresh keeps BUSY high for one read only (no second of virtual polling per refresh); its
# panels take a lock of their own.
for _name in [name for name in os.environ if name.startswith("EPD_SIM_")]:
    del os.environ[_name]
_ROOT = pathlib.Path(tempfile.mkdtemp(prefix="epdkit-tests-"))
SIM_OUT = _ROOT / "board"
SIM_OUT.mkdir()
os.environ.update(EPD_SIM_OUT=str(SIM_OUT), EPD_SIM_TRACE="0", EPD_SIM_REFRESH_MS="0",
                  EPDKIT_LOCK=str(_ROOT / "panel.lock"))

import epdkit  # noqa: E402  (after the settings)
from epdkit import _build  # noqa: E402

BOARD_LIBRARIES = _build.BOARD_LIBRARIES


def simulated(lib):
    """Whether this build's module of a board library runs on the simulated board."""
    return importlib.import_module("epdkit._" + lib).SIMULATED


def show_program(lib):
    """The show program of a board library, on the simulated board."""
    return os.environ[f"EPD_TEST_SHOW_{lib.upper()}"]


# The kit's source tree.
SOURCE_DIR = pathlib.Path(os.environ["EPD_TEST_SOURCE_DIR"])


def pixels_of(path):
    """A picture's pixels as RGB bytes."""
    with Image.open(path) as picture:
        return picture.convert("RGB").tobytes()


def panel_pixels(folder):
    """What the simulated panel showed last, as RGB bytes of 200 x 200."""
    return pixels_of(pathlib.Path(folder) / "panel.png")


def differing(a, b):
    """How many of the 200 x 200 pixels differ."""
    return sum(a[i : i + 3] != b[i : i + 3] for i in range(0, len(a), 3))


def board_env(folder, python=True, lock=None, **settings):
    """A program's environment: the package importable, its board writing into folder, and
    the panel's lock file lock (default: one of its own, beside folder). Under the
    sanitizers, Python loads their runtime first (LD_PRELOAD), which the kit's own programs,
    linked with it, must not."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("EPD_SIM_")}
    if not python:
        env.pop("LD_PRELOAD", None)
    folder = pathlib.Path(folder)
    if lock is None:
        lock = folder.parent / (folder.name + ".lock")
    env.update(EPD_SIM_OUT=str(folder), EPD_SIM_TRACE="1", EPDKIT_LOCK=str(lock))
    env.update({f"EPD_SIM_{k.upper()}": str(v) for k, v in settings.items()})
    return env


class Run:
    def __init__(self, completed, folder):
        self.status = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr
        self.folder = pathlib.Path(folder)

    def pixels(self):
        return panel_pixels(self.folder)

    def summary(self):
        """The show program's summary line, without its "; shown"."""
        line = self.out.splitlines()[-1]
        assert line.endswith("; shown"), self.out
        return line[: -len("; shown")]

    def stderr_line(self):
        """The last line on standard error, without the program's name."""
        return self.err.rstrip("\n").splitlines()[-1].split(": ", 1)[1]


@pytest.fixture
def run_show(tmp_path):
    """Runs a board library's show program on the simulated board: run_show(lib, *args)."""
    count = [0]

    def run(lib, *args, stdin=None, lock=None, **settings):
        count[0] += 1
        folder = tmp_path / f"show-{count[0]}"
        completed = subprocess.run([show_program(lib), *map(str, args)], input=stdin, text=True,
                                   capture_output=True,
                                   env=board_env(folder, python=False, lock=lock, **settings),
                                   timeout=120)
        return Run(completed, folder)

    return run


@pytest.fixture
def run_python(tmp_path):
    """Runs Python code in a program of its own, on a simulated board of the given settings:
    run_python(code, **settings). The code's last expression statement may print JSON."""
    count = [0]

    def run(code, timeout=120, lock=None, **settings):
        count[0] += 1
        folder = tmp_path / f"python-{count[0]}"
        completed = subprocess.run([sys.executable, "-c", code], text=True, capture_output=True,
                                   env=board_env(folder, lock=lock, **settings), timeout=timeout)
        return Run(completed, folder)

    return run


# A program's report of the exception that a call raised, as JSON on its standard output.
REPORT_ERROR = """
import json, warnings, epdkit
warnings.simplefilter("ignore", epdkit.SimulatedBoardWarning)
def report(call):
    try:
        call()
    except Exception as error:
        print(json.dumps({"type": type(error).__name__, "status": getattr(error, "status", None),
                          "message": getattr(error, "message", str(error)),
                          "output": getattr(error, "output", ""), "text": str(error),
                          "classes": [c.__name__ for c in type(error).__mro__]}))
    else:
        print(json.dumps({"type": None}))
"""


def reported(run):
    assert run.status == 0, run.err
    assert run.err == "", "the program printed on standard error: " + run.err
    lines = run.out.splitlines()
    assert len(lines) == 1, "the program printed more than its report: " + run.out
    return json.loads(lines[0])


@pytest.fixture(scope="session")
def panel():
    """The simulated board of the tests' own process (epdkit._sim), open for the whole run."""
    with epdkit.Panel("sim") as opened:
        yield opened


@pytest.fixture(scope="session")
def shown(panel):
    """Shows on the tests' own panel and gives (summary, pixels): shown(call, *args, **kw),
    where call is a method of the panel."""

    def show(method, *args, **options):
        summary = getattr(panel, method)(*args, **options)
        return summary, panel_pixels(SIM_OUT)

    return show


# ---- Pictures ---------------------------------------------------------------------------------


@pytest.fixture(scope="session")
def pictures(tmp_path_factory):
    """PNG files of each kind the tests show: name -> path."""
    folder = tmp_path_factory.mktemp("pictures")
    made = {}

    # A photograph: smooth colour fields, a warm blob and fine noise, wider than high.
    y, x = np.mgrid[0:427, 0:640]
    noise = ((x * 7919 + y * 104729) % 23) - 11
    blob = (x - 420) ** 2 + (y - 200) ** 2 < 110**2
    rgb = np.stack([np.where(blob, 210, x * 255 // 640), np.where(blob, 40, y * 255 // 427),
                    np.where(blob, 30, 255 - x * 255 // 640)], axis=-1) + noise[..., None]
    made["photo"] = folder / "photo.png"
    Image.fromarray(np.clip(rgb, 0, 255).astype(np.uint8), "RGB").save(made["photo"])

    # Line art in grey, higher than wide: enlarged, padded left and right.
    art = Image.new("L", (150, 330), 255)
    draw = ImageDraw.Draw(art)
    for k in range(0, 330, 23):
        draw.line((0, k, 149, 329 - k), fill=0, width=2)
    draw.rectangle((5, 5, 144, 324), outline=140, width=4)
    draw.ellipse((30, 100, 120, 190), outline=60, width=3)
    made["lineart"] = folder / "lineart.png"
    art.save(made["lineart"])

    # A red/black card with a palette and transparency: no quarter turn maps it onto itself.
    card = Image.new("P", (300, 200), 0)
    card.putpalette([255, 255, 255, 220, 20, 20, 0, 0, 0, 120, 120, 120] + [0] * 756)
    draw = ImageDraw.Draw(card)
    draw.rectangle((10, 10, 110, 90), fill=1)
    draw.rectangle((180, 10, 290, 60), fill=2)
    draw.rectangle((20, 120, 280, 190), fill=3)  # transparent: the panel's white shows
    draw.text((40, 130), "EPD 1.54", fill=2)
    for k in range(0, 300, 10):
        draw.line((k, 100, k + 5, 115), fill=2)
    made["card"] = folder / "card.png"
    card.save(made["card"], transparency=3)

    # A photograph with an alpha channel, half transparent in places.
    alpha = np.clip(255 - (x[:240, :320] * 2) % 300, 0, 255).astype(np.uint8)
    rgba = np.dstack([np.clip(rgb[:240, :320], 0, 255).astype(np.uint8), alpha])
    made["alpha"] = folder / "alpha.png"
    Image.fromarray(rgba, "RGBA").save(made["alpha"])

    # 16-bit grey levels, which Pillow opens as 32-bit integers.
    levels = ((np.arange(300)[None, :] * 218 + np.arange(120)[:, None] * 3) % 65536).astype(np.uint16)
    made["grey16"] = folder / "grey16.png"
    Image.fromarray(levels, "I;16").save(made["grey16"])
    return made

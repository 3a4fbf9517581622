"""The panel on a board: set up once, then one panel cycle per show (wake, send, refresh,
deep sleep), as the show programs run one."""

from __future__ import annotations

import importlib
import os
import threading
import warnings
import weakref

from . import _build
from ._content import planes_of, request, text_planes
from ._errors import OptionError, PanelInUseError, SimulatedBoardWarning

TYPE_CHECKING = False  # typing is not imported for nothing: importing epdkit stays cheap
if TYPE_CHECKING:
    from typing import Sequence

    from ._content import Picture

# The C library's standard streams are the board modules' for the length of a call (their
# lines are kept from the program's own output), and one module's driver serves one panel:
# one call at a time in the process, and one open Panel per board.
# A Panel that nobody holds any more is closed as it goes (its board is free again), so that
# the panels are held weakly.
_lock = threading.RLock()
_open = weakref.WeakValueDictionary()

_SIM_NOTE = "runs on the simulated board"


def boards() -> tuple[str, ...]:
    """The boards a Panel can open: each board library of this build, and "sim"."""
    return _build.BOARD_LIBRARIES + ("sim",)


class Panel:
    """The 1.54-inch black/white/red panel, through a board library: "lgpio", "wiringpi", or
    "sim", the simulated board (through lgpio's API), which writes what the panel would show
    as PNG files in EPD_SIM_OUT (default sim-out/). A board library that this build did not
    find runs on the simulated board as well, and says so with a SimulatedBoardWarning.

    Opening the Panel sets the board up (BoardError, SpiError if it cannot be); each show()
    is one panel cycle, as epd_show runs it: the panel is woken, sent the picture, refreshed
    (about 15 s) and put to sleep, whatever happens. close() (or the end of a with block)
    releases the board. One Panel per board is open at a time in a program.

        with epdkit.Panel("lgpio") as panel:
            panel.show(Image.open("photo.jpg"), dither=True)

    busy_timeout: the longest wait, in seconds (45 to 600), for the panel to end a refresh; a
    panel in the cold refreshes slowly.
    state_dir: a folder that keeps the all-day rules of a three-colour panel (180 s between
    refreshes, one a day, white before storage) across runs; not in this build yet.

    The GIL is released while the panel works. Ctrl-C during a show raises KeyboardInterrupt
    once the panel is asleep.
    """

    def __init__(self, board: str = "lgpio", *, busy_timeout: int = 45,
                 state_dir: str | os.PathLike | None = None) -> None:
        self._module = None
        if state_dir is not None:
            raise NotImplementedError(
                "state_dir: the all-day rules of the panel (its state folder and its lock) are "
                "not in this build of epdkit yet"
            )
        if board not in boards():
            raise OptionError(f"board is one of {', '.join(map(repr, boards()))}, not {board!r}")
        if not isinstance(busy_timeout, int) or isinstance(busy_timeout, bool):
            raise TypeError(f"busy_timeout is a whole number of seconds, not {type(busy_timeout).__name__}")
        self._busy_timeout_ms = request(["--white", f"--busy-timeout={busy_timeout}"]).busy_timeout_ms
        self.board = board
        module = importlib.import_module("epdkit._" + board)
        with _lock:
            if board in _open:
                raise PanelInUseError(
                    f"the {board} panel is open already in this program: close that Panel "
                    "first, or show on it"
                )
            out, err = module.open()
            _open[board] = self
            self._module = module
        self._heard(out, err)

    @property
    def simulated(self) -> bool | None:
        """Whether the panel is the simulated board's (nothing is driven)."""
        return self._module.SIMULATED if self._module is not None else None

    @property
    def closed(self) -> bool:
        return self._module is None

    def show(self, image: Picture, *, dither: bool = False, threshold: int | None = None,
             no_red: bool = False, rotate: int = 0) -> str:
        """Puts a picture on the panel in one panel cycle and returns the show programs'
        summary of it ("photo.jpg: 4000 x 3000 fitted to 200 x 150 at (0, 25); 1234 black,
        ...").

        image: a Pillow image (of any mode), a numpy array (height x width x 3 or x 4 of
        uint8, height x width of uint8 or uint16 grey, or 2 x 200 x 200 booleans: where
        black, where red), a path to a PNG file, a Canvas, or a pair of planes as
        Canvas.planes() gives them. A picture is fitted to 200 x 200 with its aspect kept,
        centred on white and turned white, black or red, exactly as epd_show does for the
        same pixels: by threshold (a luma, 0 to 255; 128 unless dither), or with dither=True
        by error diffusion (for photographs); no_red: black and white only. rotate turns it
        clockwise by 0, 90, 180 or 270 degrees.

        The picture is read and turned into planes before the panel is touched, so a bad one
        (PictureError) leaves the panel as it was.
        """
        self._check_open()
        bw, red, summary = planes_of(image, dither=dither, threshold=threshold, no_red=no_red,
                                     rotate=rotate)
        self._cycle(bw, red)
        return summary

    def show_text(self, text: str, *, font: str | os.PathLike | Sequence[str | os.PathLike] = "DejaVu Sans",
                  size: int = 24, shrink: bool = False, align: str = "left",
                  colour: str = "black", margin: int = 4, rotate: int = 0) -> str:
        """Lays a text out on the panel as epd_show --text does, and shows it; returns the
        summary ("text: 3 lines at 24 px; ...").

        font: a fontconfig name ("DejaVu Sans:bold") or a font file, or a list of them, each
        for what those before it lack; size: pixels per em (1 to 200), or with shrink=True the
        largest size up to it at which the text fits; align: "left", "centre" (or "center")
        or "right"; colour: "black" or "red"; margin: pixels left free at every edge (0 to
        99). A text that does not fit is a TextDoesNotFitError, and nothing is sent.
        """
        self._check_open()
        bw, red, summary = text_planes(text, font=font, size=size, shrink=shrink, align=align,
                                       colour=colour, margin=margin, rotate=rotate)
        self._cycle(bw, red)
        return summary

    def white(self) -> str:
        """Clears the panel to white, as before it is stored."""
        self._check_open()
        self._cycle(None, None)
        return "white"

    def close(self) -> None:
        """Releases the board; the panel stays asleep. Closing twice does nothing."""
        module = self._module
        if module is None:
            return
        with _lock:
            module.close()
            self._module = None
            _open.pop(self.board, None)

    def __enter__(self) -> Panel:
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:  # at interpreter shutdown the modules may be gone
            pass

    def __repr__(self):
        state = "closed" if self.closed else "simulated" if self.simulated else "open"
        return f"<epdkit.Panel {self.board!r} {state}>"

    def _check_open(self):
        if self._module is None:
            raise ValueError("the Panel is closed")

    def _cycle(self, bw, red):
        with _lock:
            out, err = self._module.cycle(bw, red, self._busy_timeout_ms)
        self._heard(out, err)

    def _heard(self, out, err):
        """What the board library and the driver said of a call that worked: the simulated
        board's notes as warnings (but that it runs, when it was asked for), the rest for the
        logger "epdkit"."""
        for line in (out + err).splitlines():
            line = line.rstrip("\r")
            if not line.strip():
                continue
            if line.startswith("epd-sim: "):
                if not (self.board == "sim" and _SIM_NOTE in line):
                    warnings.warn(SimulatedBoardWarning(line), stacklevel=3)
            else:
                import logging  # only now: a program that never opens a panel does not pay for it

                logging.getLogger("epdkit").debug("%s: %s", self.board, line)

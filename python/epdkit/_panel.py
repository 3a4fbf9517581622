"""The panel on a board: its lock taken and the board set up once, then one panel cycle per
show (wake, send, refresh, deep sleep), as the show programs run one; with a state folder,
within the rules of a three-colour panel that --watch keeps."""

from __future__ import annotations

import importlib
import os
import threading
import warnings
import weakref

from . import _build
from ._canvas import panel_name
from ._content import core, fs_path, planes_of, text_planes
from ._errors import OptionError, PanelInUseError, SimulatedBoardWarning, TooSoonError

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

_NS = 1_000_000_000
_DAY = 86400
# The rules' bounds, in seconds, as --watch has them; their defaults are the panel's.
_MIN_INTERVAL_RANGE = (0, _DAY)
_MAX_AGE_RANGE = (1, 30 * _DAY)
_FULL_AFTER_RANGE = (1, _DAY)
_REFRESHES = ("full", "fast", "partial")


def _seconds(name, value, default, bounds):
    if value is None:
        return default
    if not isinstance(value, (int, float)) or isinstance(value, bool):
        raise TypeError(f"{name} is a number of seconds, not {type(value).__name__}")
    low, high = bounds
    if not low <= value <= high:  # NaN is in no range
        raise OptionError(f"{name} is from {low} to {high} seconds, not {value!r}")
    return value


def _count(name, value, default, bounds):
    if value is None:
        return default
    if not isinstance(value, int) or isinstance(value, bool):
        raise TypeError(f"{name} is a whole number, not {type(value).__name__}")
    low, high = bounds
    if not low <= value <= high:
        raise OptionError(f"{name} is from {low} to {high}, not {value!r}")
    return value


def _refresh(refresh, panel, refreshes):
    if not isinstance(refresh, str):
        raise TypeError(f"refresh is 'full', 'fast' or 'partial', not {type(refresh).__name__}")
    if refresh not in _REFRESHES:
        raise OptionError(f"refresh is 'full', 'fast' or 'partial', not {refresh!r}")
    if refresh not in refreshes:
        raise OptionError(f"the {panel} panel has no {refresh} refresh: its refreshes are "
                          f"{', '.join(refreshes)}")
    return refresh


def _folder(state_dir):
    if isinstance(state_dir, bytes) or not isinstance(state_dir, (str, os.PathLike)):
        raise TypeError(f"state_dir is a folder's path (str or os.PathLike), not "
                        f"{type(state_dir).__name__}")
    folder = os.fspath(state_dir)
    if not isinstance(folder, str):
        raise TypeError("state_dir is a folder's path as str, not bytes")
    if not folder:
        raise OptionError("state_dir is a folder's path, not ''")
    fs_path("state_dir", folder)
    return os.path.abspath(folder)


class Shown(str):
    """What a show did: the show programs' summary of the picture (a str, as they print it),
    and

    refreshed: whether the panel was refreshed; False when it showed these planes already
      (a Panel with a state folder; see Panel).
    refresh: how: "full", "fast" or "partial" (see Panel's refresh); None when it was not.
    waited: the seconds the show waited for the interval after the last refresh to end.
    """

    refreshed: bool
    refresh: str | None
    waited: float

    def __new__(cls, summary: str, refreshed: bool = True, waited: float = 0.0,
                refresh: str | None = None) -> Shown:
        shown = super().__new__(cls, summary)
        shown.refreshed = refreshed
        shown.refresh = refresh if refreshed else None
        shown.waited = waited
        return shown

    def __repr__(self):
        return (f"Shown({str(self)!r}, refresh={self.refresh!r}, refreshed={self.refreshed}, "
                f"waited={self.waited:.3f})")


def boards() -> tuple[str, ...]:
    """The boards a Panel can open: each board library of this build, and "sim"."""
    return _build.BOARD_LIBRARIES + ("sim",)


class Panel:
    """A panel, through a board library: "lgpio", "wiringpi", or "sim", the simulated board
    (through lgpio's API), which writes what the panel would show as PNG files in EPD_SIM_OUT
    (default sim-out/). A board library that this build did not find runs on the simulated
    board as well, and says so with a SimulatedBoardWarning.

    panel: the panel's name, one of epdkit.panels(); default the 1.54-inch black/white/red
    one ("1.54-bwr"). Every show fits its picture to that panel, and a Canvas shown on it is
    drawn with Canvas(panel=) of the same name.

    Opening the Panel takes the panel's lock and sets the board up (BoardError, SpiError if
    it cannot be); each show() is one panel cycle, as epd_show runs it: the panel is woken,
    sent the picture, refreshed (about 15 s) and put to sleep, whatever happens. close() (or
    the end of a with block) releases the board and the lock; so does dropping the last
    reference to the Panel, or the end of the program.

        with epdkit.Panel("lgpio") as panel:
            panel.show(Image.open("photo.jpg"), dither=True)

    The lock is the show programs' (a flock on $EPDKIT_LOCK, else
    /run/lock/epdkit-panel.lock): one owner of the panel at a time. Opening a Panel while a
    show program or a watcher (epd_show_lgpio --watch) holds the panel raises
    PanelInUseError (status 9, their message) and touches no line; a show program started
    while the Panel is open is refused in the same way. One Panel per panel is open at a time
    in a program, too. The "sim" board drives no panel and takes no lock.

    busy_timeout: the longest wait, in seconds (45 to 600), for the panel to end a refresh; a
    panel in the cold refreshes slowly.

    refresh: "full" (the default), "fast" (the full refresh from a temperature the kit writes:
    quicker, not for a cold room) or "partial" (only the part that changed, on a
    black-and-white panel), where the panel has it (epd_show_lgpio --list-panels); an
    OptionError names the panel's refreshes otherwise. A partial refresh starts from the
    picture on the panel, kept in the state folder, so it needs state_dir; the first refresh
    since the panel was powered, or after a failed one, is full, and so is one after
    full_every partial ones in a row (1 to 50, default 10) or full_after seconds of them
    (1 s to a day, default an hour), against ghosting. Shown.refresh says which it was.

    state_dir: a folder that keeps the panel's rules across calls and programs, in the state
    file that --watch keeps (--state DIR), by the same code, so that a script and a watcher
    on one folder agree:
    - show() of the planes the panel already shows does not refresh it, unless max_age
      seconds (default 86400, a day; 1 s to 30 days) have passed since the last refresh;
      the Shown it returns has refreshed=False;
    - a show() sooner than min_interval seconds (default the panel's: 180 on a three-colour
      panel, 0 on a black-and-white one; 0 to a day) after the end of the last refresh waits
      until the interval is over (a partial refresh at least a second), with the GIL released
      (Ctrl-C then raises KeyboardInterrupt, and the panel is not touched); with wait=False it
      raises TooSoonError instead, and sends nothing;
    - each refresh is recorded as --watch records it, before the panel is touched and after
      it sleeps, so that a crash at any moment loses nothing; a refresh that failed (a busy
      timeout) counts for the interval all the same. What the rules log (a damaged state
      file, which costs one interval's wait; a state that cannot be written, whose first show
      waits the interval from the opening) goes to the logger "epdkit" as warnings.
    - with quiet_hours, spans "HH:MM-HH:MM" of the local clock (up to 8; "22:00-07:00" crosses
      midnight), as --watch --quiet-hours keeps them: a show() in them waits for their end
      (wait=False: TooSoonError, its wait the seconds until then). white() is not held by
      them, but by the interval alone: a panel put away must be white, and that comes first.
    Without a state folder a Panel keeps no rules: every show() refreshes at once, however
    soon after the last. A panel that runs all day, from a script or from cron, should have
    one: the makers' guidance is at least 180 s between refreshes and one a day at least.

        with epdkit.Panel("lgpio", state_dir="/var/lib/mypanel") as panel:
            panel.show("weather.png")   # not sent again while it is unchanged

    The GIL is released while the panel works. Ctrl-C during a show raises KeyboardInterrupt
    once the panel is asleep.
    """

    def __init__(self, board: str = "lgpio", *, panel: str | None = None, busy_timeout: int = 45,
                 state_dir: str | os.PathLike | None = None, min_interval: float | None = None,
                 max_age: float | None = None, refresh: str = "full",
                 full_every: int | None = None, full_after: float | None = None,
                 quiet_hours: Sequence[str] = ()) -> None:
        self._module = None
        if board not in boards():
            raise OptionError(f"board is one of {', '.join(map(repr, boards()))}, not {board!r}")
        self.panel = panel_name(panel)
        rules = core().panel_rules(self.panel)
        if not isinstance(busy_timeout, int) or isinstance(busy_timeout, bool):
            raise TypeError(f"busy_timeout is a whole number of seconds, not {type(busy_timeout).__name__}")
        self._busy_timeout_ms = core().busy_timeout_ms(busy_timeout)
        self.refresh = _refresh(refresh, self.panel, rules["refreshes"])
        self.state_dir = None if state_dir is None else _folder(state_dir)
        if isinstance(quiet_hours, str) or not isinstance(quiet_hours, (list, tuple)) or not all(
                isinstance(span, str) for span in quiet_hours):
            raise TypeError("quiet_hours is a list of spans such as \"22:00-07:00\"")
        self.quiet_hours = tuple(quiet_hours)
        if self.state_dir is None and (min_interval is not None or max_age is not None or
                                       self.quiet_hours):
            raise OptionError("min_interval, max_age and quiet_hours are rules kept in a state "
                              "folder: give state_dir as well")
        partial = self.refresh == "partial"
        if partial and self.state_dir is None:
            raise OptionError("refresh='partial' starts from the picture on the panel, kept in a "
                              "state folder: give state_dir as well")
        for name, value in (("full_every", full_every), ("full_after", full_after)):
            if value is not None and not partial:
                raise OptionError(f"{name} goes with refresh='partial'")
        self.full_every = _count("full_every", full_every, rules["full_every"],
                                 (1, rules["most_partials"]))
        self.full_after = _seconds("full_after", full_after, rules["full_after"],
                                   _FULL_AFTER_RANGE)
        self.min_interval = _seconds("min_interval", min_interval, rules["min_interval"],
                                     _MIN_INTERVAL_RANGE)
        self.max_age = _seconds("max_age", max_age, rules["max_age"], _MAX_AGE_RANGE)
        if self.max_age < self.min_interval:
            raise OptionError(f"max_age ({self.max_age} s) is shorter than min_interval "
                              f"({self.min_interval} s)")
        self.board = board
        module = importlib.import_module("epdkit._" + board)
        with _lock:
            if board in _open:
                raise PanelInUseError(
                    f"the {board} panel is open already in this program: close that Panel "
                    "first, or show on it"
                )
            locking = board != "sim"
            holder = next((other for other in _open.keys() if other != "sim"), None)
            if locking and holder is not None:
                raise PanelInUseError(
                    f"the panel is open already in this program, as Panel({holder!r}): close "
                    "that Panel first, or show on it"
                )
            out, err = module.open(locking)
            try:
                notes = () if self.state_dir is None else module.keep(
                    os.fsencode(self.state_dir), self.panel, self.refresh,
                    round(self.min_interval * _NS), round(self.max_age * _NS),
                    self.full_every, round(self.full_after * _NS), list(self.quiet_hours))
            except BaseException:
                module.close()
                raise
            _open[board] = self
            self._module = module
        self._heard(out, err)
        self._noted(notes)

    @property
    def simulated(self) -> bool | None:
        """Whether the panel is the simulated board's (nothing is driven)."""
        return self._module.SIMULATED if self._module is not None else None

    @property
    def closed(self) -> bool:
        return self._module is None

    def show(self, image: Picture, *, dither: bool = False, threshold: int | None = None,
             no_red: bool = False, rotate: int = 0, red_as: str | None = None,
             wait: bool = True) -> Shown:
        """Puts a picture on the panel in one panel cycle and returns the show programs'
        summary of it ("photo.jpg: 4000 x 3000 fitted to 200 x 150 at (0, 25); 1234 black,
        ..."), a Shown: a str that also tells whether the panel was refreshed, and how long
        the show waited for the interval (with a state folder; see Panel; wait=False raises
        TooSoonError where it would wait).

        image: a Pillow image (of any mode), a numpy array (height x width x 3 or x 4 of
        uint8, height x width of uint8 or uint16 grey, or 2 x height x width booleans of the
        panel: where black, where red), a path to a PNG or JPEG file (a plain file: a pipe or a
        device is refused at once), a Canvas of the panel, or a pair of planes as
        Canvas.planes() gives them. A picture is fitted to the panel (200 x 200
        on the default one) with its aspect kept, centred on white and turned white, black or
        red, exactly as epd_show does for the same pixels: by threshold (a luma, 0 to 255; 128
        unless dither), or with dither=True by error diffusion (for photographs); no_red:
        black and white only. rotate turns it clockwise by 0, 90, 180 or 270 degrees; a
        picture turned a quarter is fitted to the panel as it hangs (planes of a panel that
        is not square turn by 0 or 180 only). red_as: "black" or "white", what red becomes on
        a panel without red or with no_red (default: by its lightness; red planes and red
        ink of a canvas turn black).

        The picture is read and turned into planes before the panel is touched, so a bad one
        (PictureError) leaves the panel as it was.
        """
        self._check_open()
        bw, red, summary = planes_of(image, dither=dither, threshold=threshold, no_red=no_red,
                                     rotate=rotate, panel=self.panel, red_as=red_as)
        return self._cycle(bw, red, summary, wait)

    def show_text(self, text: str, *,
                  font: str | bytes | os.PathLike | Sequence[str | bytes | os.PathLike] = "DejaVu Sans",
                  size: int = 24, shrink: bool = False, align: str = "left",
                  colour: str = "black", margin: int = 4, rotate: int = 0,
                  red_as: str | None = None, wait: bool = True) -> Shown:
        """Lays a text out on the panel as epd_show --text does, and shows it as show() does;
        returns the summary ("text: 3 lines at 24 px; ...") as a Shown.

        font: a fontconfig name ("DejaVu Sans:bold") or a font file (bytes are a path as the
        system has it), or a list of them, each for what those before it lack; size: pixels per
        em (1 to 200 on the default panel, the panel's longer side), or with shrink=True the
        largest size up to it at which the text fits; align: "left", "centre" (or "center") or
        "right"; colour: "black" or "red" (on a panel without red, as red_as says: black by
        default); margin: pixels left free at every edge (0 to 99 on the default panel). A text
        turned a quarter is laid out in the panel as it hangs. A text that does not fit is a
        TextDoesNotFitError, and nothing is sent.
        """
        self._check_open()
        bw, red, summary = text_planes(text, font=font, size=size, shrink=shrink, align=align,
                                       colour=colour, margin=margin, rotate=rotate,
                                       panel=self.panel, red_as=red_as)
        return self._cycle(bw, red, summary, wait)

    def white(self, *, wait: bool = True) -> Shown:
        """Clears the panel to white, as before it is stored; within the rules as show() (a
        panel that is white already is not refreshed). Returns Shown("white")."""
        self._check_open()
        return self._cycle(None, None, "white", wait)

    def close(self) -> None:
        """Releases the board and the panel's lock; the panel stays asleep. Closing twice does
        nothing. From another thread during a show, it waits for the show's panel cycle to end
        (the panel asleep); a show that has not begun its cycle then raises ValueError."""
        with _lock:
            module = self._module
            if module is None:
                return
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
        kept = f" state_dir={self.state_dir!r}" if self.state_dir is not None else ""
        return f"<epdkit.Panel {self.board!r} {self.panel!r} {state}{kept}>"

    def _check_open(self):
        if self._module is None:
            raise ValueError("the Panel is closed")

    def _cycle(self, bw, red, summary, wait):
        if not isinstance(wait, bool):
            raise TypeError(f"wait is True or False, not {type(wait).__name__}")
        with _lock:
            self._check_open()  # closed by another thread while the picture was made
            outcome = self._module.cycle(bw, red, self._busy_timeout_ms, wait, panel=self.panel,
                                         refresh=self.refresh)
        self._heard(outcome["out"], outcome["err"])
        self._noted(outcome["notes"])
        if outcome["too_soon_ns"] and outcome["quiet"]:
            left = outcome["too_soon_ns"] / _NS
            raise TooSoonError(
                f"too soon: the panel is in its quiet hours ({', '.join(self.quiet_hours)}) for "
                f"another {left:.1f} s; nothing was sent", left)
        if outcome["too_soon_ns"]:
            left = outcome["too_soon_ns"] / _NS
            raise TooSoonError(
                f"too soon: the panel may be refreshed again in {left:.1f} s, min_interval "
                f"({self.min_interval} s) after the end of the last refresh; nothing was sent",
                left)
        return Shown(summary, outcome["refreshed"], outcome["waited_ns"] / _NS,
                     outcome["refresh"])

    def _noted(self, notes):
        """What the rules logged: the state file damaged or not written."""
        if notes:
            import logging

            for note in notes:
                logging.getLogger("epdkit").warning("%s: %s", self.board, note)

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

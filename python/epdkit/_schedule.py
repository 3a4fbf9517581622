"""A watcher's schedule from Python, written as the web page and epdkit-schedule write it:
quiet hours in which the panel is not refreshed, and a playlist of pictures shown in turn."""

from __future__ import annotations

import os

from ._canvas import panel_name
from ._content import planes_of, text_planes
from ._errors import OptionError

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Sequence

    from ._content import Picture

_WEEK = 7 * 86400


class Schedule:
    """The schedule of a watcher that follows it (epd_show_lgpio --watch ... --schedule
    FOLDER/schedule.json; the watch service follows /var/lib/epdkit/inbox/schedule.json): the
    same file as the web page and epdkit-schedule write.

        schedule = epdkit.Schedule(quiet_hours=["22:00-07:00"], every=15 * 60)
        schedule.add("menu.png", dither=True, label="Menu")
        schedule.add(text="Back at 3", size=40, shrink=True)
        schedule.write("/var/lib/epdkit/inbox")

    quiet_hours: spans "HH:MM-HH:MM" on the local clock of the watcher's machine, up to 8; a
    span may cross midnight ("22:00-07:00"). No refresh begins in them: a picture that comes
    meanwhile is shown at their end, and so is the daily refresh. quiet_on: whether they hold
    (False keeps them for later).
    every: the seconds from one picture of the playlist to the next, default 900; at least the
    panel's interval (180 on a three-colour panel) and a minute, at most a week.
    playlist_on: whether the playlist runs.
    panel: the panel's name, one of epdkit.panels() (default the 1.54-inch black/white/red
    one): the pictures' size and colours, and the playlist's shortest interval.

    The watcher shows the playlist's pictures in turn, every `every` seconds and never sooner
    than its rules allow; a change of the picture it follows is shown as ever, and the
    playlist goes on from it; where the playlist stands is kept in the watcher's state folder.
    """

    def __init__(self, quiet_hours: Sequence[str] = (), *, quiet_on: bool = True,
                 every: float = 900, playlist_on: bool = True, panel: str | None = None) -> None:
        if isinstance(quiet_hours, str) or not isinstance(quiet_hours, (list, tuple)):
            raise TypeError("quiet_hours is a list of spans such as \"22:00-07:00\"")
        for span in quiet_hours:
            if not isinstance(span, str):
                raise TypeError(f"a span of quiet hours is a str, not {type(span).__name__}")
        for name, value in (("quiet_on", quiet_on), ("playlist_on", playlist_on)):
            if not isinstance(value, bool):
                raise TypeError(f"{name} is True or False, not {type(value).__name__}")
        if not isinstance(every, (int, float)) or isinstance(every, bool):
            raise TypeError(f"every is a number of seconds, not {type(every).__name__}")
        if not 60 <= every <= _WEEK:  # NaN is in no range
            raise OptionError(f"every is from 60 to {_WEEK} seconds, not {every!r}")
        self.quiet_hours = list(quiet_hours)
        self.quiet_on = quiet_on
        self.every = every
        self.playlist_on = playlist_on
        self.panel = panel_name(panel)
        self._pictures = []  # (black/white plane, red plane, label)

    @property
    def labels(self) -> tuple[str, ...]:
        """The playlist's pictures, by their labels, in their order."""
        return tuple(label for _, _, label in self._pictures)

    def add(self, picture: Picture | None = None, *, text: str | None = None,
            label: str | None = None, dither: bool = False, threshold: int | None = None,
            no_red: bool = False, rotate: int = 0, red_as: str | None = None,
            font: str | os.PathLike | Sequence[str | os.PathLike] = "DejaVu Sans",
            size: int = 24, shrink: bool = False, align: str = "left", colour: str = "black",
            margin: int = 4) -> Schedule:
        """A picture at the playlist's end: anything Panel.show takes, with its keywords, or a
        text with Panel.show_text's. It is turned into the panel's planes now, by the show
        programs' code (a text is laid out now, once: the watcher shows a picture of it), and
        written with the schedule. label: a few words for the page (default: the file's name,
        or the text). Returns the schedule, for adding more."""
        if (picture is None) == (text is None):
            raise OptionError("add one thing: a picture or text=")
        if label is not None and not isinstance(label, str):
            raise TypeError(f"label is a str, not {type(label).__name__}")
        if text is not None:
            bw, red, _ = text_planes(text, font=font, size=size, shrink=shrink, align=align,
                                     colour=colour, margin=margin, rotate=rotate,
                                     panel=self.panel, red_as=red_as)
            default = text
        else:
            bw, red, _ = planes_of(picture, dither=dither, threshold=threshold, no_red=no_red,
                                   rotate=rotate, panel=self.panel, red_as=red_as)
            default = (os.path.basename(os.fsdecode(picture))
                       if isinstance(picture, (str, bytes, os.PathLike)) else "")
        if bw is None:  # white
            from ._content import core

            size_of = next(n for k, _, _, _, n, _ in core().panels() if k == self.panel)
            bw = red = b"\xff" * size_of
        self._pictures.append((bw, red, default if label is None else label))
        return self

    def write(self, folder: str | os.PathLike) -> str:
        """Writes the playlist's pictures and schedule.json into the folder the watcher
        follows (the web page's and the bridges' one, /var/lib/epdkit/inbox, for the watch
        service), each whole, in place of the schedule there; the playlist's pictures that it
        no longer names are removed. Returns the schedule's path.

        OptionError for a schedule the watcher would refuse (a playlist faster than the panel
        allows, quiet hours that cover the whole day, a span that is not HH:MM-HH:MM, more than
        50 pictures), before anything is written; StateError for a folder that cannot be
        written."""
        from . import _writer

        if isinstance(folder, bytes) or not isinstance(folder, (str, os.PathLike)):
            raise TypeError(f"folder is a folder's path (str or os.PathLike), not "
                            f"{type(folder).__name__}")
        path = os.fspath(folder)
        if not path or "\0" in path:
            raise ValueError("folder is a folder's path, with no NUL in it")
        _writer.write(os.fsencode(path), self.panel, self.quiet_on, self.quiet_hours,
                      self.playlist_on, round(self.every), list(self._pictures))
        return os.path.join(path, _writer.FILE_NAME)

    def __repr__(self):
        return (f"<epdkit.Schedule quiet_hours={self.quiet_hours!r}"
                f"{'' if self.quiet_on else ' (off)'} every={self.every!r}"
                f"{'' if self.playlist_on else ' (off)'} pictures={len(self._pictures)} "
                f"panel={self.panel!r}>")

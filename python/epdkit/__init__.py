"""The e-paper kit from Python: small e-paper panels on a Raspberry Pi, the 1.54-inch 200 x 200
black/white/red one by default (epdkit.panels() names the others).

Put a picture on the panel (a Pillow image, a numpy array, a PNG file), or draw one with the
kit's drawing library and fonts:

    import epdkit
    from PIL import Image

    with epdkit.Panel("lgpio") as panel:             # or "wiringpi"; "sim" needs no panel
        panel.show(Image.open("photo.jpg"), dither=True)

        canvas = epdkit.Canvas()
        canvas.rectangle(10, 10, 190, 60, epdkit.RED, fill=True)
        canvas.text(20, 25, "Hello", epdkit.FONT24, epdkit.WHITE)
        canvas.write("Grüße, 21 °C", box=(10, 80, 180, 100), size=28, align="centre")
        panel.show(canvas)

What the panel shows is exactly what the show programs (epd_show_lgpio, ...) show for the same
pixels and options: the same code fits, quantises and sends it.

Panel        the panel on a board, held alone (the show programs' lock): show(), show_text(),
             white(), close(); refresh="fast" or "partial" where the panel has it; with
             state_dir, the panel's rules kept as epd_show --watch keeps them (min_interval,
             max_age, full_every, full_after)
Shown        what a show returns: its summary, whether it refreshed the panel, and how
Canvas       the drawing library on a panel's size (Canvas(panel="2.13-bw")): pixel, point,
             line, rectangle, circle, text, number, clock, write (any font, any script);
             preview() as a Pillow image, planes() as bytes
panels()     the names of the panels, for Panel(board, panel=...) and Canvas(panel=...)
Fonts        a chain of fonts for Canvas.write, by fontconfig name or file
to_planes()  the planes a show would send, without a panel; preview() what they show
publish()    a picture or a text for panels fed over MQTT (epdkit-mqtt), as epdkit-publish
Schedule     a watcher's quiet hours and playlist, written as its web page writes them
Error        the base of every failure; each carries the show programs' message and exit
             status (PictureError, FontError, OptionError, BoardError, SpiError,
             BusyTimeoutError, NoAnswerError, TextDoesNotFitError, PanelInUseError,
             StateError; TooSoonError)

A panel that runs all day, updated by a script from cron or a timer, keeps its rules in a
state folder: no refresh sooner than min_interval after the last (the show waits, or with
wait=False raises TooSoonError), none for a picture the panel shows already, one at least
every max_age; the same state file as epd_show_lgpio --watch --state DIR:

    with epdkit.Panel("lgpio", state_dir="/var/lib/mypanel") as panel:
        shown = panel.show(make_card())                 # waits out the interval if need be
        print(shown, "" if shown.refreshed else "(unchanged, not refreshed)")

Without a state folder a Panel keeps no rules: each show refreshes the panel at once.

Nothing is printed: what the board library and the panel driver say goes into the exception
when something fails, and to the logger "epdkit" otherwise. On the simulated board (board
"sim", or a board library this build did not find) the pictures go to EPD_SIM_OUT (default
sim-out/) as PNG files; the EPD_SIM_* settings of the README apply.
"""

from __future__ import annotations

from ._build import VERSION as __version__
from ._canvas import (
    BLACK,
    FONT8,
    FONT12,
    FONT16,
    FONT20,
    FONT24,
    RED,
    WHITE,
    Canvas,
    Fonts,
    TextLayout,
    panels,
    preview_planes,
)
from ._content import panel_for as _panel_for
from ._content import planes_of as _planes_of
from ._errors import *  # noqa: F401,F403  (Error and each failure's exception)
from ._errors import __all__ as _errors_all
from ._panel import Panel, Shown, boards
from ._publish import publish
from ._schedule import Schedule

__all__ = [
    "Panel",
    "Shown",
    "Canvas",
    "Fonts",
    "TextLayout",
    "to_planes",
    "preview",
    "boards",
    "publish",
    "Schedule",
    "panels",
    "BLACK",
    "WHITE",
    "RED",
    "FONT8",
    "FONT12",
    "FONT16",
    "FONT20",
    "FONT24",
] + _errors_all


def to_planes(image: Picture, *, dither: bool = False, threshold: int | None = None,
              no_red: bool = False, rotate: int = 0, panel: str | None = None,
              red_as: str | None = None) -> tuple[bytes, bytes]:
    """The two planes Panel.show would send for image on the panel (default a Canvas's own,
    else the 1.54-inch black/white/red one), (black/white, red) as bytes of its plane size (5000 on the default
    panel; on a panel without red the red plane is blank), laid out as EPD_HW_Init shows
    them: for a program of your own, a file for epd_show --bw and --red, or preview(). The
    arguments are Panel.show's, and the Panel's panel."""
    bw, red, _ = _planes_of(image, dither=dither, threshold=threshold, no_red=no_red,
                            rotate=rotate, panel=panel, red_as=red_as)
    return bw, red


def preview(image: Picture, *, scale: int = 1, dither: bool = False,
            threshold: int | None = None, no_red: bool = False, rotate: int = 0,
            panel: str | None = None, red_as: str | None = None) -> Any:
    """What Panel.show would put on the panel for image, as a Pillow RGB image of the panel's
    upright size, each pixel a square of scale pixels (1 to 16, and at most 3200 pixels a
    side). Needs Pillow (python3-pil)."""
    bw, red = to_planes(image, dither=dither, threshold=threshold, no_red=no_red, rotate=rotate,
                        panel=panel, red_as=red_as)
    return preview_planes(bw, red, scale=scale, panel=_panel_for(image, panel))


# What help() and tracebacks name: epdkit.Panel, epdkit.SpiError, not the private modules.
for _name in __all__:
    _value = globals()[_name]
    if isinstance(_value, type) or callable(_value):
        _value.__module__ = __name__
del _name, _value

TYPE_CHECKING = False  # typing is not imported for nothing: importing epdkit stays cheap
if TYPE_CHECKING:
    from typing import Any

    from ._content import Picture

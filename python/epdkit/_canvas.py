"""The drawing library in Python: a canvas of the panel's size, upright as the panel shows it,
with its pixels, points, lines, rectangles, circles and built-in fonts, and the text layer's
fonts (FreeType) for text in any script."""

from __future__ import annotations

import os

from ._content import core, fs_path, utf8_text
from ._errors import OptionError

BLACK = "black"
WHITE = "white"
RED = "red"
# The drawing library's colour codes.
_COLOURS = {BLACK: 0x0000, RED: 0x00FF, WHITE: 0xFFFF}
_TRANSPARENT = 0x00FF  # as a text background, the code of red draws only the ink

# The built-in fonts by their height in pixels: 5 x 8, 7 x 12, 11 x 16, 14 x 20 and 17 x 24.
FONT8, FONT12, FONT16, FONT20, FONT24 = 8, 12, 16, 20, 24
_FONTS = (FONT8, FONT12, FONT16, FONT20, FONT24)

_ALIGNMENTS = {"left": 0, "centre": 1, "center": 1, "right": 2}

TYPE_CHECKING = False  # typing is not imported for nothing: importing epdkit stays cheap
if TYPE_CHECKING:
    from typing import Any


class TextLayout:
    """What Canvas.write placed.

    fitted: the whole text was placed, every line as wide as the box or less.
    placed: how many characters of the text were placed; text[placed:] did not fit below.
    lines, width, height: lines placed, the widest in pixels, and from the box's top to the
    last line's descent.
    size: the size it was drawn at (with shrink, the largest that fits; 0 if none does).
    missing: characters that no font has, each drawn as a box; damaged: glyphs that a font
    has but could not render, also drawn as boxes.
    """

    __slots__ = ("fitted", "placed", "lines", "width", "height", "size", "missing", "damaged")

    def __init__(self, fitted: bool, placed: int, lines: int, width: int, height: int,
                 size: int, missing: int, damaged: int) -> None:
        self.fitted, self.placed, self.lines, self.width = fitted, placed, lines, width
        self.height, self.size, self.missing, self.damaged = height, size, missing, damaged

    def __eq__(self, other: object) -> bool:
        return isinstance(other, TextLayout) and all(
            getattr(self, name) == getattr(other, name) for name in self.__slots__)

    def __repr__(self) -> str:
        fields = ", ".join(f"{name}={getattr(self, name)!r}" for name in self.__slots__)
        return f"TextLayout({fields})"


def _colour(name, value):
    try:
        return _COLOURS[value]
    except (KeyError, TypeError):
        raise OptionError(f"{name} is 'black', 'white' or 'red', not {value!r}") from None


def _background(value):
    return _TRANSPARENT if value is None else _colour("background", value)


def _whole(name, value, low, high):
    if not isinstance(value, int) or isinstance(value, bool):
        raise TypeError(f"{name} is a whole number, not {type(value).__name__}")
    if not low <= value <= high:
        raise OptionError(f"{name} is {low} to {high}, not {value}")
    return value


def _coordinate(name, value):
    # The drawing library's coordinates are 16-bit: anything beyond the canvas is dropped.
    return _whole(name, value, 0, 0xFFFF)


def _flag(name, value):
    if not isinstance(value, bool):
        raise TypeError(f"{name} is True or False, not {type(value).__name__}")
    return value


class Fonts:
    """A chain of fonts for Canvas.write, from the text layer (FreeType): each character comes
    from the first font that has it.

    Each name is a fontconfig name such as "DejaVu Sans:bold" (fc-list lists them) or a font
    file (TTF, OTF, OTB, PCF, BDF). A family that is not installed is a FontError, never a
    silent substitute.

        fonts = epdkit.Fonts("DejaVu Sans", "Unifont")   # Unifont for what DejaVu lacks
    """

    def __init__(self, *names: str | bytes | os.PathLike) -> None:
        if not names:
            names = ("DejaVu Sans",)
        for name in names:
            if not isinstance(name, (str, bytes, os.PathLike)):
                raise TypeError(f"a font is a name or a file (str, bytes or os.PathLike), not "
                                f"{type(name).__name__}")
        # As the system has them: bytes of a path kept as they are, a NUL refused.
        encoded = [fs_path("a font's name", name) for name in names]
        self.names = tuple(os.fsdecode(name) for name in encoded)
        self._fonts = core().Fonts(encoded)

    def describe(self) -> list[str]:
        """Each font's family, style and file."""
        return self._fonts.describe()

    def metrics(self, size: int) -> tuple[int, int, int]:
        """(ascent, descent, line height) of the first font at size pixels per em."""
        return self._fonts.metrics(_whole("size", size, 1, 1000))

    def measure(self, text: str, size: int) -> int:
        """The width in pixels of text on one line at size."""
        return self._fonts.measure(utf8_text(text), _whole("size", size, 1, 1000))

    def __repr__(self):
        return "Fonts(" + ", ".join(repr(name) for name in self.names) + ")"


_default_fonts = None


def _fonts_or_default(fonts):
    global _default_fonts
    if fonts is not None:
        if not isinstance(fonts, Fonts):
            raise TypeError(f"fonts is an epdkit.Fonts, not {type(fonts).__name__}")
        return fonts
    if _default_fonts is None:
        _default_fonts = Fonts()
    return _default_fonts


def panels() -> list[str]:
    """The names of the panels the kit drives, the default ("1.54-bwr") first, as Canvas(panel=)
    and Panel(panel=) take them."""
    return [entry[0] for entry in core().panels()]


def panel_name(value):
    """The name of a panel of the table, checked; None is the default panel."""
    if value is None:
        return core().DEFAULT_PANEL
    if not isinstance(value, str):
        raise TypeError(f"panel is a panel's name (a str), not {type(value).__name__}")
    names = panels()
    if value not in names:
        raise OptionError(f"panel is one of {', '.join(names)}, not {value!r}")
    return value


class Canvas:
    """A drawing of a panel's pixels, upright as the panel shows it: x to the right, y down;
    width x height pixels (200 x 200 on the default panel, 122 x 250 on the 2.13-inch ones).
    Panel.show(canvas) puts it on a Panel of the same panel; preview() is a Pillow image of it.

    panel: the name of a panel (epdkit.panels()); default the 1.54-inch black/white/red one.
    On a panel without red the canvas still takes red, which a show turns black or white as
    its red_as says (black by default: red is dark).

    The calls are the drawing library's (see its README section), with its numbers, so that a
    drawing reads and comes out the same in C++ and in Python:

    - colours: BLACK, WHITE, RED ("black", "white", "red");
    - pixel(x, y) sets the pixel at (x, y), from (0, 0); every shape sits one pixel up and
      left of its coordinates (a point at (x, y) sets pixel (x - 1, y - 1)), so that
      coordinates 1 to width (and 1 to height) cover the canvas;
    - coordinates are 0 to 65535; whatever falls outside the canvas is dropped;
    - text() draws with the built-in fonts (FONT8 ... FONT24, ASCII), write() with any font
      through FreeType.
    """

    def __init__(self, colour: str = WHITE, *, panel: str | None = None) -> None:
        self.panel = panel_name(panel)
        self._canvas = core().Canvas(self.panel)
        self.width = self._canvas.width
        self.height = self._canvas.height
        if colour != WHITE:
            self.clear(colour)

    def clear(self, colour: str = WHITE) -> None:
        """Every pixel in one colour."""
        self._canvas.clear(_colour("colour", colour))

    def pixel(self, x: int, y: int, colour: str = BLACK) -> None:
        """One pixel, at (x, y) exactly."""
        self._canvas.pixel(_coordinate("x", x), _coordinate("y", y), _colour("colour", colour))

    def point(self, x: int, y: int, colour: str = BLACK, size: int = 1, *,
              centred: bool = True) -> None:
        """A square dot: of side 2 * size - 1 centred on (x - 1, y - 1), or with centred=False
        of side size from (x - 1, y - 1)."""
        self._canvas.point(_coordinate("x", x), _coordinate("y", y), _colour("colour", colour),
                           _whole("size", size, 0, 0xFFFFFFFF), _flag("centred", centred))

    def line(self, x0: int, y0: int, x1: int, y1: int, colour: str = BLACK, width: int = 1, *,
             dotted: bool = False) -> None:
        """A line between two points, both ends included, of dots of side 2 * width - 1;
        dotted: a dot at every third point."""
        self._canvas.line(_coordinate("x0", x0), _coordinate("y0", y0), _coordinate("x1", x1),
                          _coordinate("y1", y1), _colour("colour", colour),
                          _whole("width", width, 0, 0xFFFFFFFF), _flag("dotted", dotted))

    def rectangle(self, x0: int, y0: int, x1: int, y1: int, colour: str = BLACK,
                  width: int = 1, *, fill: bool = False) -> None:
        """A rectangle with corners (x0, y0) and (x1, y1), drawn only if no corner lies beyond
        the canvas (x above width, y above height): its four sides, or with fill=True the rows
        y0 to y1 - 1 filled."""
        self._canvas.rectangle(_coordinate("x0", x0), _coordinate("y0", y0),
                               _coordinate("x1", x1), _coordinate("y1", y1),
                               _colour("colour", colour), _flag("fill", fill),
                               _whole("width", width, 0, 0xFFFFFFFF))

    def circle(self, x: int, y: int, radius: int, colour: str = BLACK, width: int = 1, *,
               fill: bool = False) -> None:
        """A circle round (x, y), which must lie within the canvas's longer side (0 to 200 each
        on the default panel): outlined, or with fill=True filled."""
        side = max(self.width, self.height)  # the drawing library's limit on the panel's planes
        for name, value in (("x", x), ("y", y)):
            if _coordinate(name, value) > side:
                raise OptionError(f"the circle's centre {name} is 0 to {side}, not {value}")
        self._canvas.circle(x, y, _coordinate("radius", radius), _colour("colour", colour),
                            _flag("fill", fill), _whole("width", width, 0, 0xFFFFFFFF))

    def _cell(self, font, colour, background):
        if font not in _FONTS:
            raise OptionError(f"font is one of the built-in fonts {_FONTS}, not {font!r}")
        return font, _background(background), _colour("colour", colour)

    def text(self, x: int, y: int, text: str, font: int = FONT16, colour: str = BLACK, *,
             background: str | None = None) -> None:
        """ASCII text in a built-in font, its first cell's top-left pixel at (x, y); it wraps
        at the right edge to the next line. background: a colour behind every cell (None: only
        the ink). For other characters and fonts, write()."""
        if not isinstance(text, str):
            raise TypeError(f"text is a str, not {type(text).__name__}")
        if not text.isascii() or any(not " " <= c <= "~" for c in text):
            raise OptionError(
                "the built-in fonts have the printable ASCII characters only; write() draws any "
                "text with the fonts of the system"
            )
        self._canvas.text(_coordinate("x", x), _coordinate("y", y), text,
                          *self._cell(font, colour, background))

    def number(self, x: int, y: int, number: int, font: int = FONT16, colour: str = BLACK, *,
               background: str | None = None) -> None:
        """A whole number (-2**31 to 2**31 - 1) in decimal, as text() draws it."""
        self._canvas.number(_coordinate("x", x), _coordinate("y", y),
                            _whole("number", number, -(2**31), 2**31 - 1),
                            *self._cell(font, colour, background))

    def clock(self, x: int, y: int, hour: int, minute: int, second: int, font: int = FONT16,
              colour: str = BLACK, *, background: str | None = None) -> None:
        """A time as hh:mm:ss, as text() draws it (a field above 99 shows its last two digits)."""
        self._canvas.clock(_coordinate("x", x), _coordinate("y", y), _whole("hour", hour, 0, 255),
                           _whole("minute", minute, 0, 255), _whole("second", second, 0, 255),
                           *self._cell(font, colour, background))

    def write(self, text: str, *, fonts: Fonts | None = None, size: int = 16,
              box: tuple[int, int, int, int] | None = None, margin: int = 0,
              align: str = "left", colour: str = BLACK, background: str | None = None,
              line_spacing: float = 1.0, shrink: bool = False) -> TextLayout:
        """Text in any script laid out in a box with the text layer: lines break at spaces
        (a word too long for a line, between its letters) and at line breaks, each aligned
        "left", "centre" or "right"; the first baseline one ascent below the box's top. Lines
        that would reach below the box are not drawn. Returns a TextLayout.

        fonts: an epdkit.Fonts (default: DejaVu Sans); size: pixels per em (1 to 1000), or
        with shrink=True the largest size up to it at which the text fits; box: (x, y, width,
        height) on the canvas (default: the canvas less margin on every side); background: a
        colour behind each line (None: only the ink). A lone surrogate in text is no character:
        a UnicodeEncodeError."""
        utf8_text(text)
        chain = _fonts_or_default(fonts)._fonts
        if box is None:
            _whole("margin", margin, 0, min(self.width, self.height) // 2)
            box = (margin, margin, self.width - 2 * margin, self.height - 2 * margin)
        x, y, w, h = (_whole(name, value, -(2**30), 2**30)
                      for name, value in zip(("x", "y", "width", "height"), box))
        if align not in _ALIGNMENTS:
            raise OptionError(f"align is 'left', 'centre' (or 'center') or 'right', not {align!r}")
        if not isinstance(line_spacing, (int, float)) or not 0 < line_spacing <= 100:
            raise OptionError(f"line_spacing is a number above 0 (1: the font's own), not {line_spacing!r}")
        size = _whole("size", size, 1, 1000)
        if _flag("shrink", shrink):
            size = self._canvas.largest_fit(chain, text, x, y, w, h, _ALIGNMENTS[align],
                                            float(line_spacing), size)
            if size == 0:
                return TextLayout(False, 0, 0, 0, 0, 0, 0, 0)
        fitted, placed, lines, width, height, missing, damaged = self._canvas.write(
            chain, text, x, y, w, h, size, _colour("colour", colour), _background(background),
            _ALIGNMENTS[align], float(line_spacing))
        return TextLayout(fitted, placed, lines, width, height, size, missing, damaged)

    def write_line(self, x: int, baseline: int, text: str, *, fonts: Fonts | None = None,
                   size: int = 16, colour: str = BLACK, background: str | None = None) -> int:
        """One line of text with the text layer, its pen starting at x on the baseline.
        Returns how far the pen moved, in pixels."""
        utf8_text(text)
        chain = _fonts_or_default(fonts)._fonts
        return self._canvas.write_line(chain, text, _whole("x", x, -(2**30), 2**30),
                                       _whole("baseline", baseline, -(2**30), 2**30),
                                       _whole("size", size, 1, 1000), _colour("colour", colour),
                                       _background(background))

    def planes(self, layout: str = "full") -> tuple[bytes, bytes]:
        """The two planes as bytes, (black/white, red), of the panel's plane size each (5000 on
        the default panel), bit 1 white (no red): "full" as EPD_HW_Init shows them and
        epd_show --bw/--red reads them by default, or "gui270" as the canvas stores them
        (EPD_HW_Init_GUI, --layout gui270), on the 1.54-inch panels only: on the others the
        canvas is stored as "full" says."""
        if layout not in ("full", "gui270"):
            raise OptionError(f"layout is 'full' or 'gui270', not {layout!r}")
        if layout == "gui270" and self._canvas.layout != "gui270":
            raise OptionError(f"layout 'gui270' is the 1.54-inch panels' rotation-270 canvas; the "
                              f"{self.panel} panel's canvas is stored as 'full' says")
        return self._canvas.planes(layout == "gui270")

    def _stored_planes(self):
        """(bw, red, layout): the planes as the canvas stores them, and their layout."""
        layout = self._canvas.layout
        return (*self._canvas.planes(layout == "gui270"), layout)

    def preview(self, scale: int = 1) -> Any:
        """What the panel shows for this canvas, as a Pillow RGB image of width x height
        pixels, each a square of scale pixels (1 to 16, and at most 3200 pixels a side); on a
        panel without red, red shows black. Needs Pillow (python3-pil)."""
        bw, red, layout = self._stored_planes()
        return preview_planes(bw, red, layout=layout, scale=scale, panel=self.panel)

    def __repr__(self):
        return f"<epdkit.Canvas {self.panel!r} {self.width} x {self.height}>"


def _panel_entry(name):
    return next(entry for entry in core().panels() if entry[0] == name)


def max_scale(width, height):
    """The largest scale of a preview of width x height: at most 16, and 3200 pixels a side."""
    return max(1, min(16, 3200 // max(width, height)))


def preview_planes(bw: bytes, red: bytes, *, layout: str = "full", scale: int = 1,
                   panel: str | None = None) -> Any:
    """What the panel shows for two planes of the panel (default the 1.54-inch
    black/white/red one), as a Pillow RGB image of its upright size (see Canvas.planes for the
    layouts); on a panel without red, red shows black."""
    from PIL import Image

    name = panel_name(panel)
    _, _, width, height, _, _ = _panel_entry(name)
    _whole("scale", scale, 1, max_scale(width, height))
    if layout not in ("full", "gui270"):
        raise OptionError(f"layout is 'full' or 'gui270', not {layout!r}")
    rgb = core().render(bytes(bw), bytes(red), name, layout == "gui270", scale)
    return Image.frombytes("RGB", (width * scale, height * scale), rgb)

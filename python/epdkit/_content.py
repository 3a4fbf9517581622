"""What a show puts on the panel: anything Panel.show takes, turned into the panel's two planes
by the show programs' own code (their checks of the options and their picture, plane and text
loading), so that the panel shows exactly what epd_show shows for the same pixels."""

from __future__ import annotations

import os
import sys

from ._errors import OptionError, PictureError

TYPE_CHECKING = False  # typing is not imported for nothing: importing epdkit stays cheap
if TYPE_CHECKING:
    from typing import Any, Union

    # What Panel.show takes: a Pillow image, a numpy array (or anything with the buffer
    # protocol), a path to a PNG file, a Canvas, or a pair of planes (bytes) or of masks.
    Picture = Union[Any, str, os.PathLike, tuple[Any, Any]]

# Pillow modes whose rows the kit reads where Pillow keeps them.
_IN_PLACE_MODES = ("RGB", "RGBX", "RGBA", "L", "1")
# Modes of more than 8 bits a sample, shown as their levels reduced to 8 bits as a PNG's are.
_WIDE_GREY_MODES = ("I", "I;16", "I;16L", "I;16B", "I;16N")


def core():
    """The extension module of what needs no board, imported when first needed."""
    from . import _core

    return _core


def _is_flag(value):
    return isinstance(value, bool)


def _is_number(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _check(name, value, valid, kind):
    if not valid(value):
        raise TypeError(f"{name} is {kind}, not {type(value).__name__}")


def picture_options(dither, threshold, no_red, rotate):
    """The options of a picture for these keywords, checked for their types."""
    _check("dither", dither, _is_flag, "True or False")
    _check("no_red", no_red, _is_flag, "True or False")
    _check("rotate", rotate, _is_number, "a whole number of degrees")
    if threshold is not None:
        _check("threshold", threshold, _is_number, "a whole number (a luma, 0 to 255)")
    return {"dither": dither, "threshold": threshold, "no_red": no_red, "rotate": rotate}


def fs_path(what, value):
    """A path or name (str, bytes or os.PathLike) as the bytes the system takes. A NUL in it
    would end it there, so it is a ValueError, as Python's own open() has it."""
    path = os.fsencode(value)
    if b"\0" in path:
        raise ValueError(f"{what} has an embedded null byte: {value!r}")
    return path


def utf8_text(text):
    """text, which must be a str that UTF-8 can hold: a lone surrogate (a half of a pair, or
    an undecodable byte that os.fsdecode kept) is a UnicodeEncodeError that says where it is."""
    if not isinstance(text, str):
        raise TypeError(f"text is a str, not {type(text).__name__}")
    text.encode("utf-8")
    return text


def panel_options(panel, red_as):
    """The panel's name (None: the default) and red_as ("black", "white" or None), checked for
    their types."""
    from ._canvas import panel_name

    if red_as is not None:
        _check("red_as", red_as, lambda v: isinstance(v, str), "'black' or 'white'")
    return {"panel": panel_name(panel), "red_as": red_as}


def request(kind, name, **options):
    """The show request of this kind ("picture", "planes", "text" or "white") with these
    options, checked as the show programs check theirs (OptionError in their words)."""
    return core().request(kind, fs_path("the picture's path", name), **options)


def _pillow_image_class():
    module = sys.modules.get("PIL.Image")  # a Pillow image exists only once Pillow is imported
    return getattr(module, "Image", None)


def _pillow_planes(image, options):
    image.load()  # an image opened from a file is read only now
    name = os.path.basename(getattr(image, "filename", "") or "") or "Pillow image"
    mode = image.mode
    if mode in _WIDE_GREY_MODES:
        # Pillow's own reduction to 8 bits clips these levels (most of a 16-bit picture turns
        # white); the kit's rounds them as it does a 16-bit PNG's.
        if mode != "I;16":
            image = image.convert("I").convert("I;16")  # little-endian, levels above 65535 clipped
        levels = memoryview(image.tobytes()).cast("H", (image.height, image.width))
        return core().load_array(levels, name, request("picture", "picture", **options))
    if mode not in _IN_PLACE_MODES or "transparency" in image.info:
        # Palettes, transparency and other kinds: Pillow composes RGBA, the kit puts it on white.
        image = image.convert("RGBA")
        mode = "RGBA"
    shown = request("picture", "picture", **options)
    if hasattr(image.im, "unsafe_ptrs"):
        return core().load_pillow(image, name, shown)
    # A Pillow without access to its rows: a copy of them.
    kept = {"RGB": 3, "RGBA": 4, "L": 0}
    if mode not in kept:
        image = image.convert("RGB" if mode == "RGBX" else "L")
        mode = image.mode
    shape = (image.height, image.width, kept[mode]) if kept[mode] else (image.height, image.width)
    return core().load_array(memoryview(image.tobytes()).cast("B", shape), name, shown)


def _describe_array(view):
    return f"an array of format {view.format!r} and shape {tuple(view.shape)}"


def _panel_size(options):
    """(width, height) of the panel the options name, upright."""
    name = options["panel"]
    return next((w, h) for n, _, w, h, _, _ in core().panels() if n == name)


def _array_planes(array, view, options):
    shown = request("picture", "picture", **options)
    if view.format in ("B", "=B", "<B", ">B", "|B") and (
        view.ndim == 2 or (view.ndim == 3 and view.shape[2] in (3, 4))
    ):
        return core().load_array(array, "array", shown)
    if view.format in ("H", "=H") and view.ndim == 2 and sys.byteorder == "little":
        return core().load_array(array, "array", shown)
    if view.format == "?" and view.ndim == 3 and view.shape[0] == 2:
        return _mask_planes(array[0], array[1], options)
    width, height = _panel_size(options)
    raise PictureError(
        f"{_describe_array(view)} is no picture: pixels are height x width (grey), height x "
        f"width x 3 (RGB) or x 4 (RGBA) of uint8, or height x width of uint16 (16-bit grey); "
        f"or 2 x {height} x {width} booleans, where black and where red"
    )


def _mask_planes(black, red, options):
    shown = request("planes", "masks", **options)
    width, height = _panel_size(options)
    for which, mask in (("black", black), ("red", red)):
        view = memoryview(mask)
        if view.format != "?" or tuple(view.shape) != (height, width):
            raise PictureError(f"the {which} mask is {_describe_array(view)}, not {height} x "
                               f"{width} booleans")
    return core().load_masks(black, red, "masks", shown)


def _buffer(value):
    try:
        return memoryview(value)
    except TypeError:
        return None


def panel_for(image, panel):
    """The panel a picture is for: the one named, else a Canvas's own, else None (the
    default)."""
    from ._canvas import Canvas

    if panel is None and isinstance(image, Canvas):
        return image.panel
    return panel


def planes_of(image, *, dither=False, threshold=None, no_red=False, rotate=0, panel=None,
              red_as=None):
    """(bw, red, summary): the planes a show on the panel (None: a Canvas's own, else the
    default) sends for image, in full-screen layout, and the show programs' summary of them."""
    from ._canvas import Canvas

    panel = panel_for(image, panel)
    options = picture_options(dither, threshold, no_red, rotate)
    options.update(panel_options(panel, red_as))
    if isinstance(image, Canvas):
        if image.panel != options["panel"]:
            raise PictureError(f"the canvas is of the {image.panel} panel, not of the "
                               f"{options['panel']} panel: draw on "
                               f"Canvas(panel={options['panel']!r})")
        bw, red, layout = image._stored_planes()
        return core().load_planes(bw, red, "canvas", request("planes", "canvas", layout=layout, **options))
    if isinstance(image, (str, os.PathLike)):
        return core().load_files(request("picture", image, **options))
    pillow = _pillow_image_class()
    if pillow is not None and isinstance(image, pillow):
        return _pillow_planes(image, options)
    if isinstance(image, (tuple, list)) and len(image) == 2:
        first, second = (_buffer(part) for part in image)
        if first is not None and second is not None:
            if first.format == "?" or second.format == "?":
                return _mask_planes(image[0], image[1], options)
            return core().load_planes(first.tobytes(), second.tobytes(), "planes", request("planes", "planes", **options))
    view = _buffer(image)
    if view is not None:
        return _array_planes(image, view, options)
    width, height = _panel_size(options)
    raise TypeError(
        f"a picture is a Pillow image, a numpy array (height x width x 3 or 4 of uint8, or 2 x "
        f"{height} x {width} booleans), a path to a PNG file (str or os.PathLike), a Canvas or a "
        f"pair of planes, not {type(image).__name__}"
    )


def text_planes(text, *, font, size, shrink, align, colour, margin, rotate, panel=None,
                red_as=None):
    """(bw, red, summary) of a text laid out as the show programs' --text lays out a file's,
    on the panel (None: the default)."""
    if not isinstance(text, str):
        raise TypeError(f"text is a str, not {type(text).__name__}")
    # One font is a name or a file, as bytes too (a path as the system has it); else a list.
    if isinstance(font, (str, bytes, os.PathLike)):
        fonts = [font]
    elif isinstance(font, (list, tuple)):
        fonts = list(font)
    else:
        raise TypeError(f"font is a font's name or file (str, bytes or os.PathLike) or a list "
                        f"of them, not {type(font).__name__}")
    if not fonts:
        raise OptionError("font names no font")
    for face in fonts:
        if not isinstance(face, (str, bytes, os.PathLike)):
            raise TypeError(f"each font is a font's name or file (str, bytes or os.PathLike), "
                            f"not {type(face).__name__}")
    _check("shrink", shrink, _is_flag, "True or False")
    for name, value in (("size", size), ("margin", margin), ("rotate", rotate)):
        _check(name, value, _is_number, "a whole number")
    for name, value in (("align", align), ("colour", colour)):
        _check(name, value, lambda v: isinstance(v, str), "a str")
    shown = request("text", "-", fonts=[fs_path("font", face) for face in fonts], size=size,
                    align=align, colour=colour, margin=margin, rotate=rotate, shrink=shrink,
                    **panel_options(panel, red_as))
    # As UTF-8, a lone surrogate as the ill-formed bytes that the layout shows as U+FFFD.
    utf8 = text.encode("utf-8", "surrogatepass")
    limit = core().MAX_TEXT_BYTES
    if len(utf8) > limit:
        raise PictureError(f"the text is longer than {limit} bytes, more than a panel can show")
    return core().load_text(utf8, "text", shown)

"""What Panel.show puts on the simulated panel is what epd_show puts there for the same file and
options, pixel for pixel, whatever form the picture comes in; and so for canvases, planes,
texts and white."""

import numpy as np
import pytest
from PIL import Image

import epdkit
from conftest import differing

# Keyword options and the same on the show programs' command line.
OPTIONS = [
    ({}, []),
    ({"dither": True}, ["--dither"]),
    ({"threshold": 90}, ["--threshold", "90"]),
    ({"no_red": True}, ["--no-red"]),
    ({"rotate": 90}, ["--rotate", "90"]),
    ({"threshold": 200, "rotate": 180}, ["--threshold", "200", "--rotate", "180"]),
    ({"dither": True, "no_red": True, "rotate": 270}, ["--dither", "--no-red", "--rotate", "270"]),
]


def pillow(path):
    return Image.open(path)


def array(path):
    with Image.open(path) as picture:
        has_alpha = picture.mode in ("RGBA", "LA", "PA") or "transparency" in picture.info
        return np.asarray(picture.convert("RGBA" if has_alpha else "RGB"))


def array_of_every_other_column(path):
    # A view whose pixels do not lie one after another: the same picture at double width.
    wide = np.repeat(array(path), 2, axis=1)
    return wide[:, ::2]


FORMS = {
    "path": str,
    "pillow": pillow,
    "numpy": array,
    "numpy_strided": array_of_every_other_column,
}


@pytest.fixture(scope="module")
def show_cache():
    """What epd_show showed and said for each picture and options, run once."""
    return {}


@pytest.mark.parametrize("picture", ["photo", "lineart", "card", "alpha"])
@pytest.mark.parametrize("options,args", OPTIONS, ids=lambda o: "-".join(map(str, o)) or "plain")
def test_every_form_shows_what_epd_show_shows(picture, options, args, pictures, shown, run_show,
                                             show_cache):
    path = pictures[picture]
    key = (picture, tuple(args))
    if key not in show_cache:
        run = run_show("lgpio", path, *args)
        assert run.status == 0, run.err
        show_cache[key] = (run.summary(), run.pixels())
    out, pixels = show_cache[key]
    for form, make in FORMS.items():
        summary, shown_pixels = shown("show", make(path), **options)
        assert differing(shown_pixels, pixels) == 0, f"{form}: not what epd_show shows"
        if form == "path":
            assert out == summary
        else:  # the same but for the name
            assert out.split(": ", 1)[1] == summary.split(": ", 1)[1]


# Each mode of Pillow's that a PNG holds, against the PNG Pillow writes of it.
MODES = [("1", "lineart"), ("L", "photo"), ("LA", "alpha"), ("P", "photo"), ("P", "card"),
         ("RGB", "card"), ("RGBA", "alpha"), ("I;16", "grey16"), ("I", "grey16")]


@pytest.mark.parametrize("mode,picture", MODES, ids=[f"{m}-{p}" for m, p in MODES])
def test_a_pillow_image_of_any_mode_shows_what_its_png_shows(mode, picture, pictures, shown,
                                                             run_show, tmp_path):
    with Image.open(pictures[picture]) as source:
        image = source if source.mode == mode else source.convert(mode)
        image.load()
    image.save(tmp_path / "same.png")
    with Image.open(tmp_path / "same.png") as saved:
        assert saved.mode == mode or (mode == "I;16" and saved.mode == "I")
    run = run_show("lgpio", tmp_path / "same.png", "--dither")
    _, pixels = shown("show", image, dither=True)
    assert differing(pixels, run.pixels()) == 0


def test_sixteen_bit_grey_is_rounded_as_the_show_programs_round_it(pictures, shown, run_show):
    # Pillow opens it as 32-bit integers, which its own conversion to 8 bits clips to white.
    run = run_show("lgpio", pictures["grey16"], "--dither")
    with Image.open(pictures["grey16"]) as picture:
        assert picture.mode == "I"
        _, pixels = shown("show", picture, dither=True)
    assert differing(pixels, run.pixels()) == 0


def test_a_canvas_and_its_planes_show_what_epd_show_shows_of_them(shown, run_show, tmp_path):
    canvas = epdkit.Canvas()
    canvas.rectangle(10, 10, 60, 40, epdkit.RED, fill=True)
    canvas.circle(100, 100, 30, epdkit.BLACK, 2)
    canvas.text(10, 150, "Hello", epdkit.FONT16)
    canvas.line(1, 200, 200, 1, epdkit.RED, dotted=True)
    for layout in ("gui270", "full"):
        bw, red = canvas.planes(layout)
        (tmp_path / f"{layout}.bw").write_bytes(bw)
        (tmp_path / f"{layout}.red").write_bytes(red)
    for rotate in (0, 90):
        run = run_show("lgpio", "--bw", tmp_path / "gui270.bw", "--red", tmp_path / "gui270.red",
                       "--layout", "gui270", "--rotate", rotate)
        assert run.status == 0, run.err
        _, from_canvas = shown("show", canvas, rotate=rotate)
        _, from_planes = shown("show", canvas.planes(), rotate=rotate)
        assert differing(from_canvas, run.pixels()) == 0
        assert differing(from_planes, run.pixels()) == 0
    # Upright: the canvas's pixel (x, y) is the panel's.
    _, upright = shown("show", canvas)
    assert canvas.preview().tobytes() == upright


def test_boolean_masks_show_black_and_red_where_they_say(shown):
    black = np.zeros((200, 200), bool)
    red = np.zeros((200, 200), bool)
    black[20:60, 10:190] = True
    red[40:100, 50:70] = True  # red where both are
    red[150, :] = True
    _, pixels = shown("show", (black, red))
    _, stacked = shown("show", np.stack([black, red]))
    expected = np.full((200, 200, 3), 255, np.uint8)
    expected[black] = (0, 0, 0)
    expected[red] = (255, 0, 0)
    assert pixels == stacked == expected.tobytes()


TEXT = "Grüße aus Köln\n温度 21 °C — a line long enough to be broken at its spaces"
TEXT_OPTIONS = [
    ({}, []),
    ({"size": 40, "shrink": True, "align": "centre", "colour": "red", "margin": 10},
     ["--size", "40", "--shrink", "--align", "centre", "--colour", "red", "--margin", "10"]),
    ({"font": ["DejaVu Sans:bold", "Unifont"], "size": 16, "align": "right", "rotate": 90},
     ["--font", "DejaVu Sans:bold", "--font", "Unifont", "--size", "16", "--align", "right",
      "--rotate", "90"]),
]


@pytest.mark.parametrize("options,args", TEXT_OPTIONS, ids=["plain", "shrunk", "fonts"])
def test_a_text_shows_what_epd_show_text_shows(options, args, shown, run_show):
    run = run_show("lgpio", "--text", "-", *args, stdin=TEXT)
    assert run.status == 0, run.err
    summary, pixels = shown("show_text", TEXT, **options)
    assert differing(pixels, run.pixels()) == 0
    assert run.summary() == "standard input" + summary[len("text"):]


def test_white_is_white(shown, run_show):
    _, pixels = shown("white")
    assert pixels == run_show("lgpio", "--white").pixels() == b"\xff" * (200 * 200 * 3)


def test_to_planes_and_preview_give_what_a_show_sends(pictures, shown):
    bw, red = epdkit.to_planes(pictures["card"], rotate=90)
    assert len(bw) == len(red) == 5000
    _, pixels = shown("show", pictures["card"], rotate=90)
    assert epdkit.preview(pictures["card"], rotate=90).tobytes() == pixels
    assert epdkit.preview((bw, red)).tobytes() == pixels

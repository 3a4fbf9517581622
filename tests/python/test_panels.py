"""Every panel of the table from Python: a Canvas of its size, arrays and masks of its size,
previews at its aspect, red where it has none, and what it refuses; a Canvas shown end to end
on the simulated board wired as each panel, with each refresh it has; the same tests over each
panel, as the C++ tests run them."""

import json
import re

import numpy as np
import pytest
from PIL import Image

import epdkit
from conftest import pixels_of

WHITE, BLACK, RED = (255, 255, 255), (0, 0, 0), (255, 0, 0)
PANELS = {name: (width, height, plane_bytes, red)
          for name, _, width, height, plane_bytes, red in epdkit._canvas.core().panels()}


def test_the_panels_are_the_tables_with_the_default_first():
    assert epdkit.panels()[0] == "1.54-bwr"
    assert set(epdkit.panels()) == {"1.54-bwr", "1.54-bw", "2.13-bwr", "2.13-bw", "2.9-bwr",
                                    "2.9-bw", "4.2-bwr", "4.2-bw"}
    assert PANELS["2.13-bw"] == (122, 250, 4000, False)
    assert PANELS["4.2-bwr"] == (400, 300, 15000, True)


@pytest.mark.parametrize("name", list(PANELS))
def test_a_canvas_has_the_panels_size_and_previews_at_its_aspect(name):
    width, height, plane_bytes, red = PANELS[name]
    canvas = epdkit.Canvas(panel=name)
    assert (canvas.width, canvas.height) == (width, height)
    # Its corners, and a circle at the end of its longer side, which the library takes.
    canvas.pixel(0, 0, epdkit.RED)
    canvas.pixel(width - 1, height - 1)
    canvas.circle(max(width, height), max(width, height), 3, fill=True)
    canvas.write("Grüße", margin=2, size=12)
    preview = canvas.preview(2)
    assert preview.size == (2 * width, 2 * height)
    assert preview.getpixel((0, 0)) == (RED if red else BLACK)  # red shows black without red
    assert preview.getpixel((2 * width - 1, 2 * height - 1)) == BLACK
    assert preview.getpixel((2 * width - 1, 0)) == WHITE
    full = canvas.planes()
    assert [len(plane) for plane in full] == [plane_bytes, plane_bytes]
    assert epdkit.preview_planes(*full, panel=name).size == (width, height)
    # The canvas's planes are the planes a show of it sends, on a panel with red.
    if red:
        assert epdkit.to_planes(canvas, panel=name) == full


@pytest.mark.parametrize("name", list(PANELS))
def test_pictures_arrays_and_masks_of_the_panels_size(name, tmp_path):
    width, height, plane_bytes, red = PANELS[name]
    landscape = np.zeros((30, 90, 3), np.uint8)
    landscape[:, :45, 0] = 255  # red on the left, black on the right
    for rotate in (0, 90):
        bw, red_plane = epdkit.to_planes(landscape, panel=name, rotate=rotate)
        assert len(bw) == len(red_plane) == plane_bytes
        assert epdkit.preview(landscape, panel=name, rotate=rotate).size == (width, height)
    masks = np.zeros((2, height, width), bool)
    masks[0, :, : width // 2] = True
    shown = epdkit.preview(masks, panel=name)
    assert shown.getpixel((0, height - 1)) == BLACK
    assert shown.getpixel((width - 1, 0)) == WHITE
    with pytest.raises(epdkit.PictureError, match=f"not {height} x {width} booleans"):
        epdkit.to_planes(np.zeros((2, height + 1, width), bool), panel=name)
    Image.fromarray(landscape).save(tmp_path / "picture.png")
    assert epdkit.preview(tmp_path / "picture.png", panel=name).size == (width, height)


def test_red_turns_black_or_white_on_a_panel_without_red():
    red = Image.new("RGB", (40, 40), (255, 0, 0))
    by_luminance = epdkit.preview(red, panel="2.13-bw")
    assert by_luminance.getpixel((61, 125)) == BLACK
    assert epdkit.preview(red, panel="2.13-bw", red_as="white").getpixel((61, 125)) == WHITE
    bw, red_plane = epdkit.to_planes(red, panel="2.13-bw", red_as="black")
    assert red_plane == b"\xff" * 4000  # no red is ever sent to it
    canvas = epdkit.Canvas(panel="2.9-bw")
    canvas.rectangle(1, 1, 128, 296, epdkit.RED, fill=True)
    assert epdkit.to_planes(canvas, panel="2.9-bw", red_as="white")[0] == b"\xff" * 4736
    with pytest.raises(epdkit.OptionError, match="the 1.54-bwr panel shows red"):
        epdkit.to_planes(red, red_as="white")
    assert epdkit.to_planes(red, no_red=True, red_as="white")[0] == b"\xff" * 5000


@pytest.mark.parametrize("call,error,message", [
    (lambda: epdkit.Canvas(panel="9.7-bwr"), epdkit.OptionError, "panel is one of 1.54-bwr, "),
    (lambda: epdkit.Canvas(panel=2.13), TypeError, "panel is a panel's name"),
    (lambda: epdkit.Canvas(panel="2.13-bw").planes("gui270"), epdkit.OptionError,
     "1.54-inch panels' rotation-270 canvas"),
    (lambda: epdkit.to_planes(epdkit.Canvas(), panel="2.13-bw"), epdkit.PictureError,
     "the canvas is of the 1.54-bwr panel, not of the 2.13-bw panel"),
    (lambda: epdkit.to_planes(epdkit.Canvas(panel="2.9-bw").planes(), panel="2.9-bw",
                              rotate=90), epdkit.OptionError, "on their side"),
    (lambda: epdkit.to_planes((b"\xff" * 5000, b"\xff" * 5000), panel="2.13-bwr"),
     epdkit.PictureError, "is 4000 bytes, not 5000"),
    (lambda: epdkit.Canvas(panel="4.2-bw").preview(9), epdkit.OptionError, "scale is 1 to 8"),
    (lambda: epdkit.Panel("sim", panel="4.2"), epdkit.OptionError, "panel is one of"),
    (lambda: epdkit.Panel("sim", panel="2.9-bwr", refresh="partial"), epdkit.OptionError,
     "the 2.9-bwr panel has no partial refresh: its refreshes are full$"),
    (lambda: epdkit.Panel("sim", panel="4.2-bwr", refresh="fast", full_after=60),
     epdkit.OptionError, "full_after goes with refresh='partial'"),
    (lambda: epdkit.Panel("sim", panel="2.9-bw", refresh="partial"), epdkit.OptionError,
     "kept in a state folder: give state_dir as well"),
    (lambda: epdkit.Panel("sim", panel="2.9-bw", refresh="partial", state_dir="s",
                          full_every=51), epdkit.OptionError, "full_every is from 1 to 50"),
    (lambda: epdkit.Panel("sim", panel="2.9-bw", refresh="partial", state_dir="s",
                          full_every=2.5), TypeError, "full_every is a whole number"),
    (lambda: epdkit.Panel("sim", refresh="slow"), epdkit.OptionError,
     "refresh is 'full', 'fast' or 'partial', not 'slow'"),
], ids=["unknown", "not-a-name", "gui270", "canvas-of-another", "planes-turned", "plane-size",
        "scale", "panel", "no-partial", "full-after-alone", "partial-without-state",
        "full-every-range", "full-every-type", "refresh-word"])
def test_what_a_panel_refuses(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_the_rules_follow_the_panel(tmp_path):
    # A three-colour panel waits 180 s between refreshes; a black-and-white one need not, and
    # refreshes partially after a full one every ten partial ones or every hour, by default.
    with epdkit.Panel("sim", state_dir=tmp_path / "a") as panel:
        assert (panel.min_interval, panel.max_age, panel.refresh) == (180, 86400, "full")
    with epdkit.Panel("sim", panel="2.9-bw", refresh="partial", state_dir=tmp_path / "b") as panel:
        assert (panel.min_interval, panel.full_every, panel.full_after) == (0, 10, 3600)


def test_text_is_laid_out_in_the_panels_box():
    canvas = epdkit.Canvas(panel="2.13-bwr")
    done = canvas.write("a line far wider than the panel is, broken into lines", size=20)
    assert done.fitted and done.lines > 1 and done.width <= 122


# A Canvas of the panel shown on the simulated board wired as that panel (name), with each
# refresh the panel has (refreshes): full; fast; and, with a state folder, a full one that
# keeps the picture and a partial one of what moved. The preview of each Canvas shown is saved
# in folder, and the refresh each show says it made is printed.
END_TO_END = """
import json, warnings
import epdkit
warnings.simplefilter("ignore", epdkit.SimulatedBoardWarning)

def card(left):
    canvas = epdkit.Canvas(panel=name)
    canvas.rectangle(1, 1, canvas.width, canvas.height)
    canvas.rectangle(left, 10, left + 30, 40, fill=True)
    canvas.rectangle(10, 50, 60, 70, epdkit.RED, fill=True)
    canvas.write("Grüße", margin=4, size=14)
    return canvas

shows = []
def show(panel, canvas):
    shown = panel.show(canvas)
    canvas.preview().save(f"{folder}/expected-{len(shows) + 1:02d}.png")
    shows.append(shown.refresh)

for refresh in [r for r in refreshes if r != "partial"]:
    with epdkit.Panel("sim", panel=name, refresh=refresh) as panel:
        show(panel, card(20))
if "partial" in refreshes:
    with epdkit.Panel("sim", panel=name, refresh="partial", state_dir=f"{folder}/state") as panel:
        show(panel, card(20))
        show(panel, card(36))
print(json.dumps(shows))
"""


@pytest.mark.parametrize("name", list(PANELS))
def test_a_canvas_shows_on_each_panel_wired_with_every_refresh_it_has(name, run_python, tmp_path):
    refreshes = epdkit._canvas.core().panel_rules(name)["refreshes"]
    run = run_python(f"name, folder, refreshes = {name!r}, {str(tmp_path)!r}, {refreshes!r}\n" +
                     END_TO_END, panel_model=name, time_rate=1000)
    assert run.status == 0, run.err
    made = [r for r in refreshes if r != "partial"] + (
        ["full", "partial"] if "partial" in refreshes else [])
    assert json.loads(run.out) == made
    # The board's own record: each refresh as the Panel said, no violation, and each picture
    # the Canvas's preview, of the panel's size.
    summary = (run.folder / "summary.txt").read_text()
    assert re.findall(r"^  \d+ at +[0-9.]+ s, (\w+)", summary, re.M) == made, summary
    assert "violations: 0" in summary, summary
    for number in range(1, len(made) + 1):
        shown = run.folder / f"refresh-{number:02d}.png"
        assert Image.open(shown).size == PANELS[name][:2]
        assert pixels_of(shown) == pixels_of(tmp_path / f"expected-{number:02d}.png"), number

"""The drawing library through the Python canvas: upright as the panel shows it, each call's
arguments where the library wants them, its planes in both layouts, and the text layer's
layouts counted in the characters of a str."""

import pytest

import epdkit

WHITE, BLACK, RED = (255, 255, 255), (0, 0, 0), (255, 0, 0)


def colours(canvas):
    preview = canvas.preview()
    return lambda x, y: preview.getpixel((x, y))


def inked(canvas):
    """The box (left, top, right, bottom) of every pixel that is not white, or None."""
    preview = canvas.preview().convert("L").point(lambda v: 255 - v)
    return preview.getbbox()


@pytest.mark.parametrize("draw,inside,outside", [
    # Shapes sit one pixel up and left of their coordinates.
    (lambda c: c.pixel(0, 199, epdkit.RED), [((0, 199), RED)], [(199, 0), (0, 0)]),
    (lambda c: c.point(100, 100, epdkit.RED, 3), [((97, 97), RED), ((101, 101), RED)],
     [(96, 99), (102, 99)]),
    (lambda c: c.line(1, 1, 200, 1), [((0, 0), BLACK), ((199, 0), BLACK)], [(0, 1), (100, 1)]),
    (lambda c: c.rectangle(10, 20, 50, 30, epdkit.RED, fill=True),
     [((9, 19), RED), ((49, 28), RED)], [(30, 35), (5, 25), (25, 5)]),
    (lambda c: c.rectangle(10, 20, 50, 30, epdkit.BLACK, 2), [((9, 19), BLACK), ((49, 29), BLACK)],
     [(30, 25)]),
    (lambda c: c.circle(50, 100, 20, fill=True), [((49, 99), BLACK), ((49, 80), BLACK)],
     [(99, 49), (49, 70)]),
], ids=["pixel", "point", "line", "filled-rectangle", "rectangle", "circle"])
def test_each_call_draws_where_its_arguments_say(draw, inside, outside):
    canvas = epdkit.Canvas()
    draw(canvas)
    at = colours(canvas)
    for point, colour in inside:
        assert at(*point) == colour, point
    for point in outside:
        assert at(*point) == WHITE, point


@pytest.mark.parametrize("draw,box", [
    (lambda c: c.text(20, 30, "Hi", epdkit.FONT24), (20, 30, 20 + 2 * 17, 30 + 24)),
    (lambda c: c.number(0, 180, -42, epdkit.FONT8), (0, 180, 3 * 5, 188)),
    (lambda c: c.clock(100, 0, 7, 5, 9, epdkit.FONT12), (100, 0, 160, 12)),
], ids=["text", "number", "clock"])
def test_text_in_the_built_in_fonts_lands_in_its_cells(draw, box):
    canvas = epdkit.Canvas()
    draw(canvas)
    left, top, right, bottom = inked(canvas)
    assert box[0] <= left and box[1] <= top and right <= box[2] and bottom <= box[3]


def test_a_background_paints_the_cells_and_clear_paints_everything():
    canvas = epdkit.Canvas(epdkit.RED)
    assert inked(canvas) == (0, 0, 200, 200)
    assert canvas.preview().getcolors() == [(40000, RED)]
    canvas.clear()
    canvas.text(0, 0, " ", epdkit.FONT16, background=epdkit.BLACK)
    assert inked(canvas) == (0, 0, 11, 16)


def test_the_planes_are_the_panels_in_both_layouts():
    canvas = epdkit.Canvas()
    canvas.pixel(0, 0, epdkit.BLACK)  # the top-left corner as the panel shows it
    canvas.pixel(199, 0, epdkit.RED)  # the top-right corner
    full_bw, full_red = canvas.planes()
    gui_bw, gui_red = canvas.planes("gui270")
    # Full screen: stored row 0 is the leftmost column, bit 7 of its first byte the top.
    assert full_bw[0] == 0x7F and full_red[199 * 25] == 0x7F
    assert full_bw.count(0xFF) == full_red.count(0xFF) == 4999
    assert (gui_bw, gui_red) != (full_bw, full_red)
    assert epdkit.preview((full_bw, full_red)).tobytes() == canvas.preview().tobytes()
    assert epdkit._canvas.preview_planes(gui_bw, gui_red, layout="gui270").tobytes() == \
        canvas.preview().tobytes()


def test_write_lays_out_and_counts_in_characters():
    canvas = epdkit.Canvas()
    text = "Grüße aus Köln, über alle Maßen schön"
    layout = canvas.write(text, box=(0, 0, 120, 40), size=16)
    assert not layout.fitted and 0 < layout.placed < len(text)
    assert text[layout.placed - 1] == " " and layout.lines == 2  # broken at a space
    assert layout.size == 16 and layout.missing == 0
    shrunk = canvas.write(text, box=(0, 100, 200, 100), size=60, shrink=True, colour=epdkit.RED)
    assert shrunk.fitted and shrunk.placed == len(text) and shrunk.size < 60
    none = canvas.write(text, box=(0, 0, 3, 3), size=60, shrink=True)
    assert not none.fitted and none.size == 0
    fonts = epdkit.Fonts("DejaVu Sans", "Unifont")
    assert "DejaVu Sans" in fonts.describe()[0]
    assert canvas.write("温度", fonts=fonts, box=(0, 0, 200, 40)).missing == 0
    assert canvas.write("温度", box=(0, 0, 200, 40)).missing == 2  # drawn as boxes
    advance = canvas.write_line(10, 190, "Hi", size=12)
    assert advance == epdkit.Fonts().measure("Hi", 12) > 0

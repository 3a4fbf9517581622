"""Every failure raises its exception, with the show programs' message and exit status, and
nothing is printed: what the board library and the driver say is in the exception."""

import os

import pytest
from PIL import Image

import epdkit
from conftest import REPORT_ERROR, reported, simulated

# A board that fails, and how: (board library, settings, what the program does, the exception,
# a line the board library or the driver wrote that the exception must carry).
BOARD_FAULTS = [
    ("lgpio", {"fail": "gpio-permission"}, "open", "BoardError", "gpiochip0 open failed"),
    ("lgpio", {"fail": "spi"}, "open", "SpiError", "lgpio: cannot open SPI bus 0"),
    ("lgpio", {"busy": "stuck-high"}, "white", "BusyTimeoutError", "ERR:e-Paper busy timeout"),
    ("lgpio", {"panel": "absent"}, "white", "BusyTimeoutError", "ERR:e-Paper busy timeout"),
    ("wiringpi", {"panel": "absent"}, "white", "NoAnswerError", "BUSY never rose"),
    ("wiringpi", {"fail": "wiringpi-setup"}, "open", "BoardError", "wiringPi lib init failed!"),
    ("wiringpi", {"fail": "wiringpi-spi"}, "open", "SpiError", "Init gpio for wiringpi"),
]

OPEN_AND = {
    "open": "report(lambda: epdkit.Panel({board!r}))",
    "white": "panel = epdkit.Panel({board!r})\nreport(panel.white)\npanel.close()",
}


@pytest.mark.parametrize("lib,settings,action,error,said", BOARD_FAULTS,
                         ids=[f"{c[0]}-{'-'.join(c[1].values())}" for c in BOARD_FAULTS])
def test_a_board_fault_raises_what_epd_show_says(lib, settings, action, error, said, run_python,
                                                 run_show):
    if not simulated(lib):
        pytest.skip(f"this build's {lib} module drives a real board")
    report = reported(run_python(REPORT_ERROR + OPEN_AND[action].format(board=lib), **settings))
    show = run_show(lib, "--white", **settings)
    assert report["type"] == error
    assert "Error" in report["classes"]
    assert report["status"] == show.status
    assert report["message"] == show.stderr_line()
    assert said in report["output"]
    assert said in report["text"]  # shown with the message


@pytest.mark.parametrize("settings,said", [
    ({"fail": "wiringpi-board"}, "Oops: Unable to determine Raspberry Pi board revision"),
    ({"fail": "nonsense"}, "EPD_SIM_FAIL=nonsense is not understood"),
], ids=["unknown-board", "bad-setting"])
def test_a_set_up_that_would_end_the_program_raises_instead(settings, said, run_python, run_show):
    if not simulated("wiringpi"):
        pytest.skip("this build's wiringpi module drives a real board")
    # wiringPi ends the program that sets it up on a board it cannot identify, and the
    # simulated board on a setting it does not understand; Python carries on.
    code = REPORT_ERROR + "report(lambda: epdkit.Panel('wiringpi'))\nreport(lambda: epdkit.Panel('wiringpi'))"
    run = run_python(code, **settings)
    assert run.status == 0, run.err
    first, again = (__import__("json").loads(line) for line in run.out.splitlines())
    assert first == again
    assert first["type"] == "BoardError" and first["status"] == 3
    assert said in first["output"]
    assert run_show("wiringpi", "--white", **settings).status in (2, 3)


def test_the_second_panel_of_a_board_is_refused_and_a_closed_one_says_so(panel):
    with pytest.raises(epdkit.PanelInUseError) as refused:
        epdkit.Panel("sim")
    assert refused.value.status == 9
    assert "open already" in refused.value.message
    assert panel.show(Image.new("RGB", (10, 10))).startswith("Pillow image")  # still open
    if not simulated("lgpio"):
        return
    # Another board's panel has a driver of its own: it opens beside this one, and says that
    # it runs on the simulated board.
    with pytest.warns(epdkit.SimulatedBoardWarning, match="runs on the simulated board"):
        other = epdkit.Panel("lgpio")
    other.close()
    other.close()
    with pytest.raises(ValueError, match="closed"):
        other.show(Image.new("RGB", (10, 10)))
    epdkit.Panel("lgpio")  # open, and dropped at once: closed as it goes
    epdkit.Panel("lgpio").close()  # so the board is free again


@pytest.fixture
def broken_files(tmp_path):
    (tmp_path / "text.png").write_text("not a picture")
    with Image.new("RGB", (30, 20), (200, 10, 10)) as picture:
        picture.save(tmp_path / "crc.png")
    damaged = bytearray((tmp_path / "crc.png").read_bytes())
    damaged[40] ^= 0xFF  # inside the image data: its chunk's CRC no longer matches
    (tmp_path / "crc.png").write_bytes(bytes(damaged))
    return tmp_path


@pytest.mark.parametrize("name", ["missing.png", "text.png", "crc.png", "."])
def test_a_picture_that_cannot_be_used_raises_what_epd_show_says(name, broken_files, panel,
                                                                 run_show):
    path = broken_files / name
    with pytest.raises(epdkit.PictureError) as raised:
        panel.show(path)
    show = run_show("lgpio", path)
    assert raised.value.status == show.status == 1
    assert raised.value.message == show.stderr_line()


@pytest.mark.parametrize("kind", ["pipe", "device"])
def test_a_path_that_is_no_plain_file_raises_at_once(kind, run_python, tmp_path):
    # A pipe held open by a writer that never writes would hold the show, and Ctrl-C, for good.
    path = tmp_path / "picture.png" if kind == "pipe" else "/dev/zero"
    writer = None
    if kind == "pipe":
        os.mkfifo(path)
        writer = os.open(path, os.O_RDWR)
    try:
        code = REPORT_ERROR + f"report(lambda: epdkit.Panel('sim').show({str(path)!r}))"
        report = reported(run_python(code, timeout=30))
    finally:
        if writer is not None:
            os.close(writer)
    assert report["type"] == "PictureError"
    assert report["message"] == f"{path} is a {kind}, not a plain file; nothing was sent"


LONG_TEXT = "This text is far too long for the panel at such a size. " * 4


@pytest.mark.parametrize("options,args,error", [
    ({"size": 120}, ["--size", "120"], epdkit.TextDoesNotFitError),
    ({"size": 200, "shrink": True, "margin": 99}, ["--size", "200", "--shrink", "--margin", "99"],
     epdkit.TextDoesNotFitError),
    ({"font": "No Such Family Anywhere"}, ["--font", "No Such Family Anywhere"],
     epdkit.PictureError),
], ids=["too-large", "fits-at-no-size", "no-such-font"])
def test_a_text_that_cannot_be_shown_raises_what_epd_show_says(options, args, error, panel,
                                                               run_show):
    with pytest.raises(error) as raised:
        panel.show_text(LONG_TEXT, **options)
    show = run_show("lgpio", "--text", "-", *args, stdin=LONG_TEXT)
    assert raised.value.status == show.status
    assert raised.value.message == show.stderr_line().replace("standard input", "text")


# Options the show programs refuse: the same message, with Python's names.
@pytest.mark.parametrize("call,args", [
    (lambda p, path: p.show(path, rotate=45), ["--rotate", "45"]),
    (lambda p, path: p.show(path, threshold=256), ["--threshold", "256"]),
    (lambda p, path: p.show(path, threshold=100, dither=True), ["--threshold", "100", "--dither"]),
    (lambda p, path: p.show(epdkit.Canvas(), dither=True), ["--bw", "x", "--dither"]),
    (lambda p, path: p.show_text("x", size=0), ["--text", "-", "--size", "0"]),
    (lambda p, path: p.show_text("x", align="middle"), ["--text", "-", "--align", "middle"]),
    (lambda p, path: epdkit.Panel("sim", busy_timeout=30), ["--white", "--busy-timeout", "30"]),
], ids=["rotate", "threshold", "threshold-and-dither", "dither-a-canvas", "size", "align",
        "busy-timeout"])
def test_an_option_the_show_programs_refuse_raises_with_their_words(call, args, panel, pictures,
                                                                    run_show):
    with pytest.raises(epdkit.OptionError) as raised:
        call(panel, pictures["card"])
    assert isinstance(raised.value, ValueError)
    show = run_show("lgpio", *([pictures["card"]] if args[0] == "--rotate" or args[0] == "--threshold" else []), *args)
    assert raised.value.status == show.status == 2
    expected = show.err.splitlines()[0].split(": ", 1)[1]
    assert raised.value.message == epdkit._errors._python_names(expected)


@pytest.mark.parametrize("image,error,words", [
    (Image.new("RGB", (0, 0)), epdkit.PictureError, "no pixels"),
    (__import__("numpy").zeros((4, 5, 2), "uint8"), epdkit.PictureError, "shape (4, 5, 2)"),
    (__import__("numpy").zeros((4, 5), "float32"), epdkit.PictureError, "format 'f'"),
    (__import__("numpy").zeros((2, 10, 10), bool), epdkit.PictureError, "not 200 x 200 booleans"),
    ((b"\0" * 5000, b"\0" * 4999), epdkit.PictureError, "not 4999"),
    (42, TypeError, "not int"),
], ids=["empty", "two-channels", "floats", "small-masks", "short-plane", "number"])
def test_what_is_no_picture_is_refused_and_nothing_is_sent(image, error, words, panel):
    before = sorted(os.listdir(os.environ["EPD_SIM_OUT"]))
    with pytest.raises(error, match=__import__("re").escape(words)):
        panel.show(image)
    assert sorted(os.listdir(os.environ["EPD_SIM_OUT"])) == before


def test_wrong_types_and_values_of_the_drawing_calls_are_refused():
    canvas = epdkit.Canvas()
    with pytest.raises(epdkit.OptionError, match="'black', 'white' or 'red', not 'blue'"):
        canvas.line(1, 1, 5, 5, "blue")
    with pytest.raises(epdkit.OptionError, match="0 to 65535, not -1"):
        canvas.pixel(-1, 0)
    with pytest.raises(TypeError, match="not float"):
        canvas.pixel(1.5, 0)
    with pytest.raises(epdkit.OptionError, match="ASCII"):
        canvas.text(1, 1, "Grüße")
    with pytest.raises(epdkit.OptionError, match="built-in fonts"):
        canvas.text(1, 1, "x", font=13)
    with pytest.raises(epdkit.OptionError, match="centre x is 0 to 200, not 201"):
        canvas.circle(201, 10, 5)
    with pytest.raises(epdkit.FontError) as missing:
        epdkit.Fonts("No Such Family Anywhere")
    assert missing.value.status == 1
    assert canvas.planes() == epdkit.Canvas().planes()  # nothing was drawn


@pytest.mark.parametrize("name", [",,,,", " ", ":", "-", ":bold"])
def test_a_font_name_that_names_no_family_is_a_font_error(name):
    with pytest.raises(epdkit.FontError, match=f'"{name}" names no font family') as raised:
        epdkit.Fonts(name)
    assert raised.value.status == 1


def test_a_font_that_is_not_a_plain_file_is_refused_at_once(tmp_path):
    import threading
    fifo = tmp_path / "font.ttf"
    os.mkfifo(fifo)
    # Refused without waiting for a writer: were it to wait, this writer would end the wait.
    waited = threading.Event()

    def write():
        waited.set()
        os.close(os.open(fifo, os.O_WRONLY))

    writer = threading.Timer(10, write)
    writer.start()
    try:
        with pytest.raises(epdkit.FontError) as raised:
            epdkit.Fonts(str(fifo))
    finally:
        writer.cancel()
    assert not waited.is_set()
    assert raised.value.message == f"cannot read font {fifo}: it is a named pipe, not a font file"
    with pytest.raises(epdkit.FontError, match="it is a folder, not a font file"):
        epdkit.Fonts(str(tmp_path) + "/")


# A NUL would end a path or a name where the system reads it ("other\0.png" would show
# "other"): a ValueError, as Python's own open() raises, and nothing is sent.
@pytest.mark.parametrize("call,what", [
    (lambda p, path: p.show(str(path) + "\0.png"), "the picture's path"),
    (lambda p, path: p.show_text("x", font="DejaVu Sans\0:bold"), "font"),
    (lambda p, path: p.show_text("x", font=[b"DejaVu Sans", "Unifont\0"]), "font"),
    (lambda p, path: epdkit.Fonts("DejaVu\0 Sans"), "a font's name"),
    (lambda p, path: epdkit.Panel("sim", state_dir=str(path) + "\0state"), "state_dir"),
], ids=["path", "font", "font-list", "fonts", "state-dir"])
def test_an_embedded_nul_is_a_value_error_and_nothing_is_sent(call, what, panel, tmp_path):
    Image.new("RGB", (10, 10)).save(tmp_path / "other", format="PNG")  # what the cut path names
    before = sorted(os.listdir(os.environ["EPD_SIM_OUT"]))
    with pytest.raises(ValueError, match=f"^{what} has an embedded null byte: "):
        call(panel, tmp_path / "other")
    assert sorted(os.listdir(os.environ["EPD_SIM_OUT"])) == before
    assert sorted(os.listdir(tmp_path)) == ["other"], "no state folder cut at the NUL"


def test_a_lone_surrogate_is_a_unicode_error_and_bytes_name_a_font():
    canvas, fonts = epdkit.Canvas(), epdkit.Fonts()
    for call in (lambda: canvas.write("a\udc80b"), lambda: canvas.write_line(1, 20, "\ud800"),
                 lambda: fonts.measure("a\udfff", 12), lambda: epdkit.Fonts("DejaVu\ud800")):
        with pytest.raises(UnicodeEncodeError, match="surrogates not allowed"):
            call()
    assert canvas.planes() == epdkit.Canvas().planes()  # nothing was drawn
    # Bytes are a font's file (or name) as the system has it; anything else is refused by name.
    face = epdkit.Fonts("DejaVu Sans").describe()[0].split(" (")[-1].rstrip(")")
    assert epdkit.Fonts(os.fsencode(face)).describe() == epdkit.Fonts(face).describe()
    assert epdkit.Fonts(b"DejaVu Sans").names == ("DejaVu Sans",)
    with pytest.raises(TypeError, match="^a font is a name or a file"):
        epdkit.Fonts(12)


def test_a_font_given_as_bytes_is_shown_as_the_same_font_as_str(shown):
    face = epdkit.Fonts("DejaVu Sans").describe()[0].split(" (")[-1].rstrip(")")
    assert shown("show_text", "Tea at four", font=os.fsencode(face)) == \
        shown("show_text", "Tea at four", font=face)
    with pytest.raises(TypeError, match="^font is a font's name or file .* not int"):
        shown("show_text", "x", font=12)


def test_a_busy_timeout_leaves_the_next_show_its_whole_limit(run_python):
    if not simulated("lgpio"):
        pytest.skip("this build's lgpio module drives a real board")
    # A refresh that outlasts the limit, and a BUSY line stuck high: each show sends what it
    # can and waits the whole limit out again, rather than failing at once on the timeout of
    # the show before it.
    code = REPORT_ERROR + (
        "panel = epdkit.Panel('lgpio')\nreport(panel.white)\nreport(panel.white)\npanel.close()")
    for settings, refreshes in [({"refresh_ms": 50000}, 2), ({"busy": "stuck-high"}, 0)]:
        run = run_python(code, **settings)
        assert run.status == 0, run.err
        reports = [__import__("json").loads(line) for line in run.out.splitlines()]
        assert [report["type"] for report in reports] == ["BusyTimeoutError"] * 2
        summary = (run.folder / "summary.txt").read_text()
        assert summary.startswith(f"refreshes: {refreshes}\n"), summary
        virtual_s = float(summary.rsplit("virtual time:", 1)[1].split()[0])
        assert virtual_s >= 2 * 45, summary

"""10,000 shows on the simulated board, of every kind of picture the package takes, with the
resident memory flat once the first ones have warmed up the caches."""

import json
import os

import pytest

PROGRAM = """
import json
import numpy as np
from PIL import Image
import epdkit

def resident_kib():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS"))

photo = Image.fromarray((np.arange(240 * 320 * 3) % 251).astype(np.uint8).reshape(240, 320, 3))
canvas = epdkit.Canvas()
canvas.write("Grüße", size=30, colour=epdkit.RED)
pictures = [(photo, {"dither": True}), (np.asarray(photo), {}), (photo.convert("P"), {"rotate": 90}),
            (canvas, {}), (canvas.planes(), {"rotate": 180})]
marks = {}
with epdkit.Panel("sim") as panel:
    for n in range(1, 10001):
        if n % 500 == 0:
            panel.show_text("Nº %d" % n, size=40)
        else:
            picture, options = pictures[n % len(pictures)]
            panel.show(picture, **options)
        if n in (1000, 10000):
            marks[n] = resident_kib()
print(json.dumps(marks))
"""


@pytest.mark.skipif("EPD_TEST_SANITIZED" in os.environ,
                    reason="the sanitizers hold freed memory back: resident memory is theirs")
def test_ten_thousand_shows_keep_the_resident_memory_flat(run_python):
    run = run_python(PROGRAM, timeout=900, trace=0, refresh_ms=0)
    assert run.status == 0, run.err
    marks = json.loads(run.out)
    grown = marks["10000"] - marks["1000"]
    # The simulated board keeps its summary's line of each refresh, some 140 bytes: 1.2 MB for
    # these 9,000. A show that kept a plane pair (10 KB) would have grown it by 90 MB, one
    # that kept a few hundred bytes by some MB more.
    assert grown < 3072, f"resident memory grew by {grown} KiB from show 1,000 to 10,000"
    assert (run.folder / "summary.txt").read_text().startswith("refreshes: 10000\n")

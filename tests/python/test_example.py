"""The example of a user's own program in Python (examples/status_card.py) draws the card of
its C++ twin, pixel for pixel: the golden picture of examples/status_card.cpp."""

import subprocess
import sys

from conftest import SOURCE_DIR, board_env, differing, panel_pixels, pixels_of


def test_the_python_example_shows_the_golden_card_of_the_cpp_example(tmp_path):
    env = board_env(tmp_path, trace=0)
    env["BOARD"] = "sim"
    run = subprocess.run([sys.executable, str(SOURCE_DIR / "examples" / "status_card.py"), "07:45:30",
                          "31", "64"], env=env, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout == run.stderr == ""
    golden = SOURCE_DIR / "tests" / "programs" / "golden" / "example" / "refresh-01.png"
    assert differing(panel_pixels(tmp_path), pixels_of(golden)) == 0

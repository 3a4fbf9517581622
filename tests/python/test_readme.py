"""The README's Python example runs as it stands, and shows its picture."""

import os
import re

from PIL import Image


def readme_example():
    text = open(os.environ["EPD_TEST_README"], encoding="utf-8").read()
    section = text[text.index("\n## Python") :]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_the_readme_example_runs_and_shows_its_picture(run_python):
    example = readme_example()
    assert len(example.strip().splitlines()) <= 10
    run = run_python(example)
    assert run.status == 0, run.err
    assert run.out == ""
    with Image.open(run.folder / "panel.png") as shown:
        colours = {colour for _, colour in shown.convert("RGB").getcolors()}
    assert colours == {(255, 255, 255), (0, 0, 0), (255, 0, 0)}

"""The README's Python example runs as it stands, and shows its picture."""

import re

from PIL import Image

from conftest import SOURCE_DIR


def readme_example():
    text = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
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

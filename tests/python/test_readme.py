"""The Python page's examples run as they stand: the first shows its picture, and the one for a
script run from cron keeps the rules across its runs."""

import re
import time

from PIL import Image

from conftest import SOURCE_DIR


def readme_example(heading="# The kit from Python"):
    text = (SOURCE_DIR / "docs" / "python.md").read_text(encoding="utf-8")
    section = text[text.index(heading + "\n") :]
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


def test_the_readme_script_for_cron_shows_its_picture_once(run_python, tmp_path):
    example = readme_example("## A panel that runs all day, from Python")
    assert '"/var/lib/mypanel"' in example
    example = example.replace('"/var/lib/mypanel"', repr(str(tmp_path / "state")))
    minute = time.strftime("%H:%M")
    first = run_python(example, time_rate=1000)
    again = run_python(example, time_rate=1000)
    assert first.status == again.status == 0, first.err + again.err
    assert first.out == ""
    if time.strftime("%H:%M") == minute:  # the same picture the second time
        assert again.out == "the panel shows it already\n"
        assert not (again.folder / "panel.png").exists()

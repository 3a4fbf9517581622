"""The manual pages that are no program's --help say what the code does (every setting that the
simulated board reads is on its page and in docs/sim.md, and every setting of the watch
service's file is on the service's page), the panels' tables of the README and docs/panels.md
are the kit's, and every link of the README and the docs leads to a file and a heading that are
there."""

import os
import pathlib
import re
import subprocess

SOURCE = pathlib.Path(os.environ["EPD_TEST_SOURCE_DIR"])
BUILD = pathlib.Path(os.environ["EPD_TEST_BUILD_DIR"])


def settings_read(folders, pattern):
    found = set()
    for folder in folders:
        for path in (SOURCE / folder).rglob("*.cpp"):
            found |= set(re.findall(pattern, path.read_text(encoding="utf-8")))
    return found


def test_every_setting_of_the_simulated_board_is_documented():
    read = settings_read(["sim", "board"], r'"(EPD_SIM_[A-Z_]+)"')
    assert read, "the simulated board reads no setting?"
    page = (SOURCE / "sim" / "epd-sim.7.txt").read_text(encoding="utf-8")
    docs = (SOURCE / "docs" / "sim.md").read_text(encoding="utf-8")
    for name in sorted(read):
        assert re.search(r"\b" + name + r"\b", page), f"{name} is not in sim/epd-sim.7.txt"
        assert re.search(r"\b" + name + r"\b", docs), f"{name} is not in docs/sim.md"
    for name in set(re.findall(r"\b(EPD_SIM_[A-Z_]+)=", page)):
        assert name in read, f"epd-sim(7) names {name}, which the board does not read"


def test_every_setting_of_the_watch_service_is_on_its_page():
    defaults = (SOURCE / "cmake" / "system" / "epdkit-watch.default").read_text(encoding="utf-8")
    names = set(re.findall(r"^#?([A-Z][A-Z_]+)=", defaults, re.M))
    assert names
    page = (SOURCE / "programs" / "epd_show" / "epdkit-watch@.service.8.txt").read_text(
        encoding="utf-8")
    unit = (SOURCE / "programs" / "epd_show" / "epdkit-watch@.service.in").read_text(
        encoding="utf-8")
    for name in sorted(names):
        assert name in page, f"{name} is not on the service's page"
        assert name in unit, f"the unit does not read {name}"


def panels_listed():
    """name -> (size, pixels, colours, refreshes) as epd_show_lgpio --list-panels prints them."""
    listed = subprocess.run([str(BUILD / "bin" / "epd_show_lgpio"), "--list-panels"],
                            capture_output=True, text=True, check=True).stdout.splitlines()[1:]
    panels = {}
    for line in listed[:listed.index("")]:  # the table ends at the first empty line
        name, size, width, _, height, rest = line.split(None, 5)
        colours, _, refreshes = re.split(r"\s{2,}", rest)
        panels[name] = (size, f"{width} × {height}", colours, refreshes)
    return panels


def panels_table(page, first):
    """name -> (size, pixels, colours, refreshes) of a page's table whose header starts with
    `first`."""
    rows, header = {}, None
    for line in page.read_text(encoding="utf-8").splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if line.startswith(first):
            header = cells
        elif header and line.startswith("|---"):
            continue
        elif header and line.startswith("| "):
            row = dict(zip(header, cells))
            name = row[header[0]].split("`")[1]
            rows[name] = (row["size"], row["pixels (w × h)"], row["colours"],
                          row.get("refresh modes", row.get("refreshes")))
        elif header:
            break
    return rows


def test_the_panels_tables_are_the_kits():
    listed = panels_listed()
    assert len(listed) == 8
    assert panels_table(SOURCE / "docs" / "panels.md", "| name | size |") == listed
    assert panels_table(SOURCE / "README.md", "| panel | size |") == listed
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    for name in listed:
        assert f"(docs/panels/{name}.png)" in readme, name


def slug(heading):
    """The anchor a heading gets where the pages are read (lower case, punctuation dropped,
    spaces as hyphens)."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(page):
    text = re.sub(r"```.*?```", "", page.read_text(encoding="utf-8"), flags=re.S)
    return {slug(line.lstrip("#")) for line in text.splitlines() if re.match(r"#+ ", line)}


def test_every_link_of_the_readme_and_the_docs_leads_somewhere():
    pages = [SOURCE / "README.md", *sorted((SOURCE / "docs").rglob("*.md"))]
    broken = []
    for page in pages:
        text = re.sub(r"```.*?```", "", page.read_text(encoding="utf-8"), flags=re.S)
        for link in re.findall(r"!?\[[^\]]*\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", link):
                continue  # another site's
            path, _, anchor = link.partition("#")
            target = (page.parent / path).resolve() if path else page
            where = f"{page.relative_to(SOURCE)}: {link}"
            if not target.exists():
                broken.append(f"{where} (no such file)")
            elif anchor and target.suffix == ".md" and anchor not in anchors(target):
                broken.append(f"{where} (no such heading)")
    assert not broken, "links that lead nowhere:\n" + "\n".join(broken)

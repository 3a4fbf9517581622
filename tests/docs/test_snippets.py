"""The code blocks of the README and of docs/ are what they say: each is marked with what it is,
and the tests build and run every whole program and command as it stands, on the simulated
board, so that a user who copies one gets what the text promises.

A block of code is preceded by one of these marks (an HTML comment, which the page does not
show):
  <!-- run: sim -->     shell commands, each line run in a folder with the build as build/,
                        on the simulated board; each must exit 0
  <!-- run: ci -->      commands that CI itself runs (./test.sh, ./demo.sh): each line must be
                        run by .ci/run or ./test.sh
  <!-- run: cpp -->     a whole C++ program, built against the installed kit with the CMake
                        block that follows it (<!-- run: cmake -->) and run: exit 0, one
                        refresh, no protocol violation
  <!-- run: python -->  a whole Python program, run with the system's Python and the package
                        as built: exit 0, a refresh, no protocol violation
  <!-- from: FILE -->   lines taken from a file of the tree: each must be in it as written
  <!-- not run: WHY --> not run here, and why: commands for a Raspberry Pi (apt, raspi-config,
                        systemctl), commands that build the kit itself as the suite does, a
                        watcher that runs until stopped (its program tests run it), a part of a
                        program shown for reading
An unmarked block fails the test, so that no runnable block goes untested."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

SOURCE = pathlib.Path(os.environ["EPD_TEST_SOURCE_DIR"])
BUILD = pathlib.Path(os.environ["EPD_TEST_BUILD_DIR"])
PAGES = [SOURCE / "README.md"] + sorted((SOURCE / "docs").glob("*.md"))
MARK = re.compile(r"<!--\s*(run:\s*\w+|from:\s*\S+|not run:\s*.+?)\s*-->")
FENCE = re.compile(r"^(\s*)```(\w+)\s*$")


def blocks(page):
    """(mark, language, code, line) of every fenced block of code of a page."""
    lines = page.read_text(encoding="utf-8").splitlines()
    found = []
    i = 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            i += 1
            continue
        indent, language = fence.group(1), fence.group(2)
        start = i
        i += 1
        code = []
        while i < len(lines) and lines[i].strip() != "```":
            code.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
            i += 1
        i += 1
        mark = None
        for before in reversed(lines[max(0, start - 2):start]):
            match = MARK.search(before)
            if match:
                mark = re.sub(r"\s*:\s*", ": ", match.group(1), count=1)
                break
        found.append((mark, language, "\n".join(code) + "\n", start + 1))
    return found


# The languages of whole programs and commands; a block of another (a JSON payload, a format)
# shows data, and needs no mark.
CODE = {"sh", "cpp", "cmake", "python", "make"}
ALL = [(page, *block) for page in PAGES for block in blocks(page) if block[1] in CODE]


def ids(entry):
    if not isinstance(entry, tuple):
        return "none"
    if isinstance(entry[0], tuple):  # a pair of blocks
        entry = entry[0]
    return f"{entry[0].relative_to(SOURCE)}:{entry[4]}"


@pytest.mark.parametrize("entry", ALL, ids=ids)
def test_every_block_says_what_it_is(entry):
    page, mark, language, code, line = entry
    assert mark is not None, (
        f"{page.relative_to(SOURCE)}:{line}: a ```{language} block without a mark "
        f"(<!-- run: ... -->, <!-- from: FILE -->, <!-- not run: WHY -->)")


def sim_env(folder):
    env = {k: v for k, v in os.environ.items() if not k.startswith("EPD_SIM_")}
    env.update(EPD_SIM_OUT=str(folder / "sim-out"), EPDKIT_LOCK=str(folder / "panel.lock"),
               EPD_SIM_REFRESH_MS="0", PYTHONPATH=str(BUILD / "python"))
    return env


def fixtures(folder):
    """The files the examples name, in the folder they run in."""
    from PIL import Image, ImageDraw

    photo = Image.new("RGB", (640, 480), "white")
    draw = ImageDraw.Draw(photo)
    for x in range(0, 640, 8):
        draw.line([(x, 0), (x, 479)], fill=(x * 255 // 640, 90, 200 - x * 200 // 640))
    photo.save(folder / "photo.png")
    photo.convert("L").save(folder / "drawing.png")
    photo.save(folder / "cat.png")
    (folder / "app").mkdir()
    (folder / "note.txt").write_text("Back at 3\nthe key is with Anna\n", encoding="utf-8")
    (folder / "menu.txt").write_text("Soup 4.50\nBread 2.00\n", encoding="utf-8")
    subprocess.run([str(BUILD / "bin" / "epd_picture"), "convert", str(folder / "cat.png"),
                    "--quiet", "--cpp", str(folder / "my_picture.inc")], check=True)
    (folder / "build").symlink_to(BUILD)


def assert_shown(folder, what):
    summary = (folder / "sim-out" / "summary.txt").read_text(encoding="utf-8")
    assert "\nviolations: 0\n" in summary, summary
    assert (folder / "sim-out" / "panel.png").exists(), f"{what} showed nothing"


def commands(code):
    """The commands of a block of shell, a line each once continued lines are joined, without
    comments."""
    joined = re.sub(r"\\\n\s*", " ", code)
    for line in joined.splitlines():
        line = line.split("  #")[0].strip()
        if line and not line.startswith("#"):
            yield line


SIM = [entry for entry in ALL if entry[1] == "run: sim"]


@pytest.mark.parametrize("entry", SIM, ids=ids)
def test_commands_run_on_the_simulated_board(entry, tmp_path):
    fixtures(tmp_path)
    for command in commands(entry[3]):
        run = subprocess.run(["sh", "-ec", command], cwd=tmp_path, env=sim_env(tmp_path),
                             capture_output=True, text=True, timeout=120)
        assert run.returncode == 0, f"{command}\n{run.stdout}\n{run.stderr}"


CI = [entry for entry in ALL if entry[1] == "run: ci"]


@pytest.mark.parametrize("entry", CI, ids=ids)
def test_commands_that_ci_runs(entry):
    ci = (SOURCE / ".ci" / "run").read_text() + (SOURCE / "test.sh").read_text()
    for command in entry[3].splitlines():
        command = command.split("#")[0].strip()
        if command:
            assert re.search(r"(^|\s)" + re.escape(command) + r"(\s|$)", ci, re.M), command


FROM = [entry for entry in ALL if (entry[1] or "").startswith("from: ")]


@pytest.mark.parametrize("entry", FROM, ids=ids)
def test_lines_taken_from_the_tree_are_there(entry):
    source = (SOURCE / entry[1].split(": ", 1)[1]).read_text(encoding="utf-8")
    for line in entry[3].splitlines():
        assert line.strip() in source, f"{line!r} is not in {entry[1]}"


PYTHON = [entry for entry in ALL if entry[1] == "run: python"]


@pytest.mark.parametrize("entry", PYTHON, ids=ids)
def test_python_programs_run(entry, tmp_path):
    fixtures(tmp_path)
    env = sim_env(tmp_path)
    if os.environ.get("EPD_TEST_PYTHON_PRELOAD"):  # a build under the sanitizers
        env.update(LD_PRELOAD=os.environ["EPD_TEST_PYTHON_PRELOAD"], ASAN_OPTIONS="detect_leaks=0")
    run = subprocess.run(["/usr/bin/python3", "-c", entry[3]], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert_shown(tmp_path, "the program")


CPP = [(entry, ALL[i + 1]) for i, entry in enumerate(ALL)
       if entry[1] == "run: cpp" and i + 1 < len(ALL) and ALL[i + 1][1] == "run: cmake"]


def test_every_cpp_program_has_its_cmake_project():
    alone = [ids(entry) for entry in ALL if entry[1] == "run: cpp"
             and all(entry is not pair[0] for pair in CPP)]
    assert not alone, f"a C++ program without the CMake block after it: {alone}"


@pytest.mark.parametrize("pair", CPP, ids=ids)
def test_cpp_programs_build_against_the_installed_kit_and_run(pair, tmp_path):
    if os.environ.get("EPD_TEST_INSTALLABLE") == "0":
        # As for the install tests: a program of a user's is built without the sanitizers'
        # runtime, and a cross build's is not this machine's.
        pytest.skip("the kit of this build is not one a user installs (sanitizers, cross build)")
    program, project = pair
    prefix = tmp_path / "prefix"
    install = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)],
                             capture_output=True, text=True)
    assert install.returncode == 0, install.stderr
    source = tmp_path / "src"
    source.mkdir()
    name = re.search(r"add_executable\((\w+) (\S+)\)", project[3])
    (source / name.group(2)).write_text(program[3], encoding="utf-8")
    (source / "CMakeLists.txt").write_text(project[3], encoding="utf-8")
    configure = subprocess.run(["cmake", "-S", str(source), "-B", str(tmp_path / "build"),
                                f"-DCMAKE_PREFIX_PATH={prefix}"], capture_output=True, text=True)
    assert configure.returncode == 0, configure.stdout + configure.stderr
    build = subprocess.run(["cmake", "--build", str(tmp_path / "build")], capture_output=True,
                           text=True)
    assert build.returncode == 0, build.stdout + build.stderr
    run = subprocess.run([str(tmp_path / "build" / name.group(1))], cwd=tmp_path,
                         env=sim_env(tmp_path), capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert_shown(tmp_path, "the program")

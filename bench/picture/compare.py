#!/usr/bin/env python3
"""The picture tool side by side with its peer and its floor, in one interleaved run.

   bench/picture/compare.py [--build build] [--rounds 15] [--size 4000x3000] [--work DIR]
                            [--before OTHER/epd_picture]

On a noisy photo-like PNG (made once by png_bench, 4000 x 3000 by default) each round runs, in
an order that changes from round to round:
  - epd_picture convert --dither, and --threshold 128;
  - the same pipeline in Pillow (pillow_pipeline.py), for both methods, when a python3 with
    Pillow is found (apt-get install python3-pil); otherwise those runs are skipped;
  - the floor: zlib inflating the picture's compressed data and nothing else (png_bench);
  - with --before, another build of epd_picture (say, of an older commit) with --dither.
Every run is a process of its own (started by png_bench peak), timed from start to exit, with
its peak memory (maximum resident set). It reports the medians, and the ratios of the medians. Then the tool's peak
memory on the two largest grey pictures it accepts, 8000 x 8000 plain and interlaced.
Build first: cmake --build build --target epd_picture png_bench
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def run_measured(helper, argv, work):
    """Runs argv to its end under png_bench peak; returns (seconds, peak KiB, its stdout)."""
    out_path = os.path.join(work, "stdout.txt")
    err_path = os.path.join(work, "stderr.txt")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        start = time.perf_counter()
        status = subprocess.run([helper, "peak"] + argv, stdout=out, stderr=err).returncode
        elapsed = time.perf_counter() - start
    with open(err_path) as err:
        lines = err.read().splitlines()
    if status != 0 or not lines or not lines[-1].startswith("peak_kib="):
        sys.exit(f"compare.py: {' '.join(argv)} failed:\n" + "\n".join(lines))
    with open(out_path) as out:
        return elapsed, int(lines[-1].split("=")[1]), out.read()


def python_with_pillow():
    for python in (sys.executable, "/usr/bin/python3", "python3"):
        try:
            probe = subprocess.run([python, "-c", "import PIL"], capture_output=True)
        except OSError:
            continue
        if probe.returncode == 0:
            return python if os.path.isabs(python) else subprocess.run(
                ["sh", "-c", f"command -v {python}"], capture_output=True, text=True
            ).stdout.strip()
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--size", default="4000x3000")
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "epd_picture_bench"))
    parser.add_argument("--before", help="another epd_picture to run beside this one")
    args = parser.parse_args()

    tool = os.path.join(args.build, "bin", "epd_picture")
    helper = os.path.join(args.build, "bin", "png_bench")
    for program in (tool, helper):
        if not os.access(program, os.X_OK):
            sys.exit(f"compare.py: {program} not found; build it with: "
                     f"cmake --build {args.build} --target epd_picture png_bench")
    os.makedirs(args.work, exist_ok=True)
    width, height = (int(v) for v in args.size.split("x"))
    photo = os.path.join(args.work, f"photo-{width}x{height}.png")
    if not os.path.exists(photo):
        subprocess.run([helper, "photo", photo, str(width), str(height)], check=True)
    out = lambda name: os.path.join(args.work, name)  # noqa: E731

    variants = {
        "inflate floor": [helper, "inflate", photo],
        "epd_picture --dither": [tool, "convert", photo, "--dither", "--quiet",
                                 "--bw-raw", out("bw.raw"), "--red-raw", out("red.raw")],
        "epd_picture --threshold": [tool, "convert", photo, "--threshold", "128", "--quiet",
                                    "--bw-raw", out("bw.raw"), "--red-raw", out("red.raw")],
    }
    if args.before:
        variants["before: --dither"] = [os.path.abspath(args.before), "convert", photo, "--dither",
                                        "--quiet", "--bw-raw", out("bw.raw"), "--red-raw",
                                        out("red.raw")]
    python = python_with_pillow()
    pipeline = os.path.join(HERE, "pillow_pipeline.py")
    if python:
        variants["Pillow --dither"] = [python, pipeline, photo, "--dither",
                                       out("pbw.raw"), out("pred.raw")]
        variants["Pillow --threshold"] = [python, pipeline, photo, "--threshold", "128",
                                          out("pbw.raw"), out("pred.raw")]
    else:
        print("Pillow not found (apt-get install python3-pil): its runs are skipped")

    names = list(variants)
    times = {name: [] for name in names}
    inside = {name: [] for name in names}
    peaks = {name: 0 for name in names}
    for round_ in range(args.rounds):
        shift = round_ % len(names)
        for name in names[shift:] + names[:shift]:
            elapsed, peak, text = run_measured(helper, variants[name], args.work)
            times[name].append(elapsed)
            peaks[name] = max(peaks[name], peak)
            for line in text.splitlines():
                if line.startswith("pipeline_ms="):
                    inside[name].append(float(line.split("=")[1]) / 1000)

    size_mb = os.path.getsize(photo) / 1e6
    print(f"{photo}: {width} x {height}, {size_mb:.1f} MB; {args.rounds} rounds, interleaved")
    print(f"{'':26}{'median':>9}{'min':>9}{'peak memory':>14}")
    median = {name: statistics.median(times[name]) for name in names}
    for name in names:
        note = ""
        if inside[name]:
            note = f"   (pipeline alone {statistics.median(inside[name]) * 1000:.0f} ms)"
        print(f"{name:26}{median[name] * 1000:7.0f} ms{min(times[name]) * 1000:6.0f} ms"
              f"{peaks[name] / 1024:10.1f} MB{note}")
    for method in ("--dither", "--threshold"):
        ours = median[f"epd_picture {method}"]
        line = f"epd_picture {method}: {ours / median['inflate floor']:.2f} x the inflate floor"
        peer = f"Pillow {method}"
        if peer in median:
            line += f", {ours / median[peer]:.2f} x Pillow"
            if inside[peer]:
                line += f" ({ours / statistics.median(inside[peer]):.2f} x its pipeline alone)"
        print(line)
    if args.before:
        before = median["before: --dither"]
        print(f"before: --dither: {before / median['inflate floor']:.2f} x the inflate floor, "
              f"{median['epd_picture --dither'] / before:.2f} x as long now")

    print("peak memory of epd_picture convert on the largest grey pictures it accepts:")
    for interlaced in (False, True):
        name = f"grey-8000x8000{'-interlaced' if interlaced else ''}.png"
        path = out(name)
        if not os.path.exists(path):
            subprocess.run([helper, "grey", path, "8000", "8000"] +
                           (["--interlaced"] if interlaced else []), check=True)
        elapsed, peak, _ = run_measured(helper, [tool, "convert", path, "--dither", "--quiet",
                                                 "--bw-raw", out("bw.raw")], args.work)
        print(f"  {name:34}{peak / 1024:6.1f} MB{elapsed * 1000:7.0f} ms")


if __name__ == "__main__":
    main()

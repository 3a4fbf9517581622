#!/usr/bin/env python3
"""The driver's two paths to the panel side by side, one run each, on the simulated board.

   bench/panel/compare.py [--build build] [--refresh-ms 3000] [--work DIR]

For each board library: epd_panel_bench_<lib> once byte by byte (the demos' path, and every
program's before the streaming path) and once streaming, then epd_show_<lib> --white (which
streams), each under /usr/bin/time with EPD_SIM_REALTIME=1, so that a wait that reads BUSY
again at once burns the processor for the whole refresh and one that sleeps does not. It
reports the processor time of each process (user + system, from /usr/bin/time), the processor
time during EPD_Display (the upload and the wait for the refresh, as the bench program measures
it) against the refresh's length, and what the simulated board's summary.txt says of the
upload (SPI calls, and what a Pi would take for them) and of the wait.
Build first: cmake --build build --target epd_panel_bench_lgpio epd_panel_bench_wiringpi
             epd_show_lgpio epd_show_wiringpi
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def board_libraries(build):
    with open(os.path.join(build, "epdkit-build.sh")) as script:
        for line in script:
            if line.startswith("EPD_BOARD_LIBRARIES="):
                return line.split("=", 1)[1].strip().strip("'").split()
    sys.exit("no EPD_BOARD_LIBRARIES in the build's epdkit-build.sh")


def run(command, out_dir, refresh_ms):
    """Runs a program under /usr/bin/time on the simulated board in real time."""
    env = dict(os.environ, EPD_SIM_REALTIME="1", EPD_SIM_REFRESH_MS=str(refresh_ms),
               EPD_SIM_OUT=out_dir)
    os.makedirs(out_dir, exist_ok=True)
    times = out_dir + ".time"
    result = subprocess.run(["/usr/bin/time", "-f", "%U %S %e", "-o", times] + command,
                            env=env, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({result.returncode}):\n{result.stderr}")
    with open(times) as file:
        user, system, wall = (float(x) for x in file.read().split()[-3:])
    during = re.search(r"during EPD_Display: ([0-9.]+) ms", result.stdout)
    with open(os.path.join(out_dir, "summary.txt")) as file:
        summary = file.read()
    upload = re.search(r"upload: .* in (.*)", summary).group(1)
    wait = re.search(r"wait: (.*)", summary).group(1)
    return {"cpu": user + system, "wall": wall, "upload": upload, "wait": wait,
            "during": float(during.group(1)) if during else None}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--refresh-ms", type=int, default=3000)
    parser.add_argument("--work", default=None)
    args = parser.parse_args()
    bin_dir = os.path.join(args.build, "bin")
    work = args.work or tempfile.mkdtemp(prefix="epd-panel-bench-")

    rows = []
    for lib in board_libraries(args.build):
        bench = os.path.join(bin_dir, f"epd_panel_bench_{lib}")
        show = os.path.join(bin_dir, f"epd_show_{lib}")
        for label, command in ((f"{lib} byte by byte", [bench, "byte-by-byte"]),
                               (f"{lib} streaming", [bench, "streaming"]),
                               (f"epd_show_{lib} --white", [show, "--white", "--quiet"])):
            out_dir = os.path.join(work, label.replace(" ", "_"))
            rows.append((label, run(command, out_dir, args.refresh_ms)))

    refresh_s = args.refresh_ms / 1000
    print(f"One run each, EPD_SIM_REALTIME=1, a refresh of {refresh_s:g} s; processor time is"
          " user + system")
    print(f"{'':24} {'process':>8} {'in EPD_Display':>20} {'wall':>6}  upload (Pi model) / wait")
    for label, row in rows:
        during = ""
        if row["during"] is not None:
            share = row["during"] / (refresh_s * 1000) * 100
            during = f"{row['during']:.0f} ms = {share:.1f} %"
        print(f"{label:24} {row['cpu']:7.2f}s {during:>20} {row['wall']:5.2f}s  {row['upload']}")
        print(f"{'':64}{row['wait']}")
    print(f"(outputs in {work})")


if __name__ == "__main__":
    main()

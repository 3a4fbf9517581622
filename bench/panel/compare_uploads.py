#!/usr/bin/env python3
"""Every upload of two builds side by side, on the simulated board's cost model: before and
after a change of the driver.

Runs epd_upload_bench_<lib> --raw of each build, for every board library, in one run, and
prints each upload's time on a Pi (from the first RAM write to the end of the last RAM byte),
its ratio to the wire time of its RAM bytes (nine clocks each at 8 MHz), and after / before;
then the same for the time from the driver's call to the refresh's start. Virtual time: the
figures do not depend on the machine.

  usage: /usr/bin/python3 bench/panel/compare_uploads.py BEFORE_BUILD AFTER_BUILD
  e.g.:  git worktree add build-before <commit> && cmake -S build-before -B build-before/build
         -DEPD_BOARDS=SIM && cmake --build build-before/build --target epd_upload_bench_lgpio
         epd_upload_bench_wiringpi, the same targets in build, then
         bench/panel/compare_uploads.py build-before/build build
"""
import argparse
import os
import subprocess
import sys

WIRE_NS_PER_BYTE = 9 * 1e9 / 8e6  # nine clocks of the Pi's SPI controller at 8 MHz


def board_libraries(build):
    with open(os.path.join(build, "epdkit-build.sh")) as script:
        for line in script:
            if line.startswith("EPD_BOARD_LIBRARIES="):
                return line.split("=", 1)[1].strip().strip("'").split()
    sys.exit("no EPD_BOARD_LIBRARIES in the build's epdkit-build.sh")


def uploads(build, lib):
    """(upload, path) -> (bytes, calls, upload ns, to-refresh ns) of one build's bench."""
    bench = os.path.join(build, "bin", f"epd_upload_bench_{lib}")
    out = subprocess.run([bench, "--raw"], capture_output=True, text=True, check=True).stdout
    rows = {}
    for line in out.splitlines():
        what, path, count, calls, upload_ns, to_refresh_ns = line.split("|")
        rows[(what, path)] = (int(count), int(calls), int(upload_ns), int(to_refresh_ns))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("before")
    parser.add_argument("after")
    args = parser.parse_args()
    for lib in board_libraries(args.after):
        before, after = uploads(args.before, lib), uploads(args.after, lib)
        print(f"{lib}: upload on a Pi (ms) and its ratio to the wire time of its RAM bytes; "
              "from the call to the refresh (ms)")
        print(f"  {'upload':24} {'path':12} {'before':>15} {'after':>15} {'after/before':>12}"
              f" {'to refresh':>16}")
        for key, (count, _, upload_ns, to_refresh_ns) in after.items():
            old = before.get(key)
            if old is None:
                continue
            wire = count * WIRE_NS_PER_BYTE
            print(f"  {key[0]:24} {key[1]:12} {old[2] / 1e6:7.3f} {old[2] / wire:5.2f}x "
                  f"{upload_ns / 1e6:7.3f} {upload_ns / wire:5.2f}x {upload_ns / old[2]:11.3f}x"
                  f" {old[3] / 1e6:6.3f} > {to_refresh_ns / 1e6:6.3f}")


if __name__ == "__main__":
    main()

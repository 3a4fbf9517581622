#!/usr/bin/env python3
"""A watcher under a storm of renames of the folder it follows, one run per case.

   bench/watch/storm.py [--build build ...] [--seconds 5] [--stormers 1] [--work DIR]

epd_show_lgpio --watch follows pics/now.png on the simulated board, while other processes rename
pics to pics.away and back as fast as they can (each pair of renames takes the file away and
brings it back, as a script that swaps folders into place does). For each case (an interval of
30 s, which the storm falls within, and --min-interval 0, where every change that settles is
read) it reports the renames per second, the watcher's processor time over the storm (user +
system, from /proc) as a share of one core, and its refreshes; then, the storm over, a last
picture is renamed into place and must be the one the panel shows. Given several builds (an
older one, say), it runs each in turn, so that they are measured side by side.
Build first: cmake --build build --target epd_show_lgpio
"""
import argparse
import multiprocessing
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TICKS = os.sysconf("SC_CLK_TCK")


def png(width, height, rgb):
    """A PNG of one colour, made here so that the bench needs nothing but Python."""
    row = b"\0" + bytes(rgb) * width

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def put(path, data):
    temporary = path + ".new"
    with open(temporary, "wb") as file:
        file.write(data)
    os.rename(temporary, path)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def storm(folder, away, seconds, counter):
    done = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for _ in range(500):
            try:
                os.rename(folder, away)
                os.rename(away, folder)
                done += 2
            except OSError:
                pass  # another stormer moved it first
    with counter.get_lock():
        counter.value += done


def case(show, work, label, options, seconds, stormers):
    folder = os.path.join(work, label, "pics")
    away = folder + ".away"
    state = os.path.join(work, label, "state")
    out = os.path.join(work, label, "board")
    os.makedirs(folder)
    now = os.path.join(folder, "now.png")
    put(now, png(200, 200, (255, 255, 255)))
    env = dict(os.environ, EPD_SIM_OUT=out, EPD_SIM_TRACE="0", EPD_SIM_REFRESH_MS="0",
               EPDKIT_LOCK=os.path.join(work, label, "panel.lock"))
    watcher = subprocess.Popen([show, "--watch", now, "--state", state] + options, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        line = watcher.stderr.readline()
        while "shown: " not in line:
            if not line:
                sys.exit(f"{label}: the watcher ended before it showed the first picture")
            line = watcher.stderr.readline()
        counter = multiprocessing.Value("q", 0)
        storms = [multiprocessing.Process(target=storm, args=(folder, away, seconds, counter))
                  for _ in range(stormers)]
        before, started = cpu_seconds(watcher.pid), time.monotonic()
        for process in storms:
            process.start()
        for process in storms:
            process.join()
        spent, took = cpu_seconds(watcher.pid) - before, time.monotonic() - started
        if not os.path.isdir(folder):
            os.rename(away, folder)
        # The storm is over: the last picture is the one the panel shows.
        put(now, png(200, 200, (220, 20, 20)))
        deadline = time.monotonic() + 90
        last = None
        while time.monotonic() < deadline:
            last = watcher.stderr.readline()
            if "shown: " in last and "3136 red" not in last and "40000 red" in last:
                break
        else:
            sys.exit(f"{label}: the last picture was never shown ({last!r})")
    finally:
        watcher.send_signal(signal.SIGTERM)
        watcher.communicate(timeout=60)
    with open(os.path.join(out, "summary.txt")) as summary:
        refreshes = int(summary.readline().split(":")[1])
    return {"rate": counter.value / took, "core": spent / took, "refreshes": refreshes}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", action="append", help="a build folder (default: build)")
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--stormers", type=int, default=1)
    parser.add_argument("--work", default=None)
    args = parser.parse_args()
    builds = args.build or [os.path.join(ROOT, "build")]
    work = args.work or tempfile.mkdtemp(prefix="epd-storm-bench-")
    rows = []
    for number, build in enumerate(builds):
        show = os.path.join(build, "bin", "epd_show_lgpio")
        for label, options in (("interval 30 s", ["--min-interval", "30"]),
                               ("--min-interval 0", ["--min-interval", "0"])):
            name = f"{number}-{label.replace(' ', '_').replace('-', '')}"
            rows.append((build, label, case(show, work, name, options, args.seconds,
                                            args.stormers)))
    print(f"A storm of {args.seconds:g} s by {args.stormers} process(es) renaming the followed "
          "folder away and back; the watcher's processor time is user + system")
    width = max(len(build) for build, _, _ in rows)
    print(f"{'build':{width}} {'':17} {'renames/s':>10} {'watcher':>9} {'refreshes':>10}")
    for build, label, row in rows:
        print(f"{build:{width}} {label:17} {row['rate']:10.0f} {row['core']:8.1%} "
              f"{row['refreshes']:10d}")
    print("after each storm the last picture was shown")
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()

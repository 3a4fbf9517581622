#!/usr/bin/python3
"""The Python package's two goals, side by side in one run.

   /usr/bin/python3 bench/python/compare.py [--build build] [--rounds 15] [--size 4000x3000]

1. Panel.show(pil_image) of a photograph (12 megapixels by default) on the simulated board
   against the kit's C++ path for the same pixels in memory (epd_python_bench: the show
   programs' fit, quantise and planes, then their panel cycle): the binding's own cost, the
   conversion from the Pillow image and the call, is the difference. Also the conversion
   alone: epdkit.to_planes(pil_image) against the same C++ without the cycle, and the same
   pixels as a numpy array (height x width x 3), which the kit reads as they lie.
2. import epdkit against import PIL.Image, each in a fresh process, in turn.
Rounds alternate the subjects; the medians and their ratios are reported. Both boards write
no trace and hold BUSY for one read per refresh, so that what is timed is the kit's work.
Build first: cmake --build build --target epd_python_bench (and the package, which ALL builds).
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


def photo(width, height):
    """A photo-like picture: smooth colour fields, a warm blob and fine noise."""
    import numpy as np

    y, x = np.mgrid[0:height, 0:width]
    noise = ((x * 7919 + y * 104729) % 23) - 11
    blob = (x - width * 0.6) ** 2 + (y - height * 0.45) ** 2 < (height * 0.25) ** 2
    rgb = np.stack([np.where(blob, 210, x * 255 // width), np.where(blob, 40, y * 255 // height),
                    np.where(blob, 30, 255 - x * 255 // width)], axis=-1) + noise[..., None]
    return np.clip(rgb, 0, 255).astype(np.uint8)


class CppPath:
    """epd_python_bench, kept running: one call of its at a time, timed by itself."""

    def __init__(self, helper, pixels_path, width, height, env):
        self.process = subprocess.Popen([helper, pixels_path, str(width), str(height)], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def time(self, command):
        self.process.stdin.write(f"{command} 1\n")
        self.process.stdin.flush()
        while True:  # the driver's own lines come first
            line = self.process.stdout.readline()
            if not line:
                sys.exit("compare.py: epd_python_bench ended early")
            try:
                return float(line)
            except ValueError:
                continue

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def import_seconds(statement, env):
    code = f"import time; t = time.perf_counter(); {statement}; print(time.perf_counter() - t)"
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                         check=True)
    return float(out.stdout)


def report(name, seconds, unit=1e3, suffix="ms"):
    print(f"  {name:<44} {statistics.median(seconds) * unit:9.2f} {suffix}")
    return statistics.median(seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--size", default="4000x3000")
    args = parser.parse_args()
    width, height = map(int, args.size.split("x"))
    helper = os.path.join(args.build, "bin", "epd_python_bench")
    package = os.path.join(args.build, "python")
    if not os.path.exists(helper) or not os.path.isdir(os.path.join(package, "epdkit")):
        sys.exit(f"compare.py: build {helper} and the package first")

    work = tempfile.mkdtemp(prefix="epdkit-bench-")
    # Bytecode cached, as Debian's packages have it (Pillow's) and as the kit's package compiles
    # it when installed.
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("EPD_SIM_") and k != "PYTHONDONTWRITEBYTECODE"}
    env.update(PYTHONPATH=package, EPD_SIM_TRACE="0", EPD_SIM_REFRESH_MS="0",
               EPD_SIM_OUT=os.path.join(work, "cpp"))
    os.environ.update(env, EPD_SIM_OUT=os.path.join(work, "python"))
    sys.path.insert(0, package)
    import epdkit
    from PIL import Image

    pixels = photo(width, height)
    pixels_path = os.path.join(work, "photo.rgb")
    pixels.tofile(pixels_path)
    image = Image.frombytes("RGB", (width, height), pixels.tobytes())
    cpp = CppPath(helper, pixels_path, width, height, env)

    times = {name: [] for name in ("cpp_convert", "py_convert", "np_convert", "cpp_show", "py_show",
                                   "import_epdkit", "import_pil")}
    import_seconds("import epdkit", env)  # writes the bytecode
    with epdkit.Panel("sim") as panel:
        assert epdkit.to_planes(image) == epdkit.to_planes(image)  # warm: caches, pages
        panel.show(image)
        cpp.time("show")
        for _ in range(args.rounds):
            times["cpp_convert"].append(cpp.time("convert"))
            times["py_convert"].append(timed(lambda: epdkit.to_planes(image)))
            times["np_convert"].append(timed(lambda: epdkit.to_planes(pixels)))
            times["cpp_show"].append(cpp.time("show"))
            times["py_show"].append(timed(lambda: panel.show(image)))
            times["import_epdkit"].append(import_seconds("import epdkit", env))
            times["import_pil"].append(import_seconds("import PIL.Image", env))
    cpp.close()

    print(f"A {width} x {height} photograph (Pillow image, mode RGB), medians of {args.rounds} "
          "rounds:")
    cpp_convert = report("C++: fit, quantise, planes", times["cpp_convert"])
    py_convert = report("Python: epdkit.to_planes(image)", times["py_convert"])
    np_convert = report("Python: epdkit.to_planes(numpy array)", times["np_convert"])
    cpp_show = report("C++: the same and a panel cycle (simulated)", times["cpp_show"])
    py_show = report("Python: Panel.show(image)", times["py_show"])
    print(f"  conversion: Python / C++ = {py_convert / cpp_convert:.3f} (Pillow keeps 4 bytes a "
          f"pixel, read in place); of a numpy array {np_convert / cpp_convert:.3f}")
    print(f"  show: Python / C++ = {py_show / cpp_show:.3f}; the binding's own cost "
          f"{(py_show - cpp_show) * 1e3:.2f} ms, {100 * (py_show - cpp_show) / cpp_show:.1f} % "
          "of the C++ path (goal: at most 20 %)")
    print("Importing, each in a fresh process:")
    epdkit_import = report("import epdkit", times["import_epdkit"])
    pil_import = report("import PIL.Image", times["import_pil"])
    print(f"  epdkit / PIL.Image = {epdkit_import / pil_import:.3f} (goal: at most 1)")


if __name__ == "__main__":
    main()

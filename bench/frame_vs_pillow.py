#!/usr/bin/env python3
"""The showcase frame drawn by epd_gui, by the direct-pixel floor and by Pillow, side by side.

Runs epd_gui_frame_bench (frame and floor, interleaved in its own process) and the same frame
drawn with Pillow in this process, in turns, round after round, and prints the medians and
their ratios. The Pillow frame draws the same shapes and blits the kit's own glyphs into two
200 x 200 one-bit images, then turns them into the planes' stored layout (rotation 270) and
their bytes, as the kit's frame leaves them. Without Pillow it says so and shows the rest.

  usage: bench/frame_vs_pillow.py [path/to/epd_gui_frame_bench] [--rounds N]
"""
import argparse
import pathlib
import re
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
SIDE = 200

# The showcase's strings: (x, y, text, font, plane), epd_demo_lgpio's colours.
STRINGS = [
    (10, 75, "abcdefg", "font12", "bw"),
    (10, 100, "ABCabc012345", "font16", "bw"),
    (10, 130, '1.54" E-Paper', "font20", "red"),
    (10, 160, "VELMORANT", "font24", "red"),
]


def load_font(name):
    """The glyph table of fonts/<name>.cpp: (width, height, {code: glyph bytes})."""
    source = (ROOT / "fonts" / f"{name}.cpp").read_text()
    width, height = map(int, re.search(r"Table\[FontTableBytes\((\d+), (\d+)\)\]", source).groups())
    table = re.sub(r"//[^\n]*", "", source[source.index("= {") : source.index("};")])
    data = bytes(int(b, 16) for b in re.findall(r"0x([0-9A-Fa-f]{2})", table))
    glyph_bytes = (width + 7) // 8 * height
    glyphs = {0x20 + i: data[i * glyph_bytes : (i + 1) * glyph_bytes] for i in range(95)}
    return width, height, glyphs


def pillow_frame_maker(image_module, draw_module):
    """A function that draws the showcase with Pillow and returns its two planes."""
    masks = {}
    for name in {font for _, _, _, font, _ in STRINGS}:
        width, height, glyphs = load_font(name)
        # Mode "1" raw data is the kit's glyph layout: rows padded to bytes, MSB first.
        masks[name] = (
            width,
            {code: image_module.frombytes("1", (width, height), g) for code, g in glyphs.items()},
        )
    rotate = image_module.Transpose.ROTATE_90  # logical (x, y) to stored (y, 199 - x)

    def frame():
        bw = image_module.new("1", (SIDE, SIDE), 1)
        red = image_module.new("1", (SIDE, SIDE), 1)
        draw = {"bw": draw_module.Draw(bw), "red": draw_module.Draw(red)}
        for i, size in enumerate((1, 2, 3, 4)):  # dots of side 2 size - 1 on (4, 9 + 15 i)
            cx, cy = 4, 9 + 15 * i
            draw["bw"].rectangle([cx - size + 1, cy - size + 1, cx + size - 1, cy + size - 1], 0)
        draw["bw"].line([(14, 9), (54, 49)], 0)
        draw["bw"].line([(14, 49), (54, 9)], 0)
        draw["bw"].rectangle([14, 9, 54, 49], outline=0)
        draw["red"].rectangle([69, 9, 109, 48], fill=0)
        draw["bw"].ellipse([116, 11, 152, 47], outline=0)
        draw["bw"].ellipse([157, 11, 193, 47], fill=0)
        for x, y, text, font, plane in STRINGS:
            width, glyphs = masks[font]
            for k, ch in enumerate(text):
                draw[plane].bitmap((x + k * width, y), glyphs[ord(ch)], fill=0)
        return bw.transpose(rotate).tobytes(), red.transpose(rotate).tobytes()

    return frame


def time_batch(call, seconds=0.02):
    """Nanoseconds per call over a batch of about the given length."""
    start = time.perf_counter()
    call()
    once = max(time.perf_counter() - start, 1e-7)
    calls = max(1, int(seconds / once))
    start = time.perf_counter()
    for _ in range(calls):
        call()
    return (time.perf_counter() - start) / calls * 1e9


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bench", nargs="?", default=str(ROOT / "build/bin/epd_gui_frame_bench"))
    parser.add_argument("--rounds", type=int, default=11)
    args = parser.parse_args()
    if not pathlib.Path(args.bench).is_file():
        sys.exit(f"{args.bench} not found: build it with cmake --build build --target epd_gui_frame_bench")
    try:
        from PIL import Image, ImageDraw
    except ImportError:
        Image = ImageDraw = None
        print(f"Pillow is not installed for {sys.executable}: the Pillow frame is left out "
              "(Debian: apt-get install python3-pil, then run this script with /usr/bin/python3)")
    pillow = pillow_frame_maker(Image, ImageDraw) if Image else None

    kit, floor, pil = [], [], []
    for _ in range(max(1, args.rounds)):
        out = subprocess.run([args.bench, "--raw", "--rounds", "3"], capture_output=True,
                             text=True, check=True).stdout.split()
        kit.append(float(out[0]))
        floor.append(float(out[1]))
        if pillow:
            pil.append(time_batch(pillow))

    kit_ns, floor_ns = statistics.median(kit), statistics.median(floor)
    print(f"showcase frame, median of {len(kit)} interleaved rounds")
    print(f"  epd_gui frame        {kit_ns / 1e3:9.2f} us")
    print(f"  direct-pixel floor   {floor_ns / 1e3:9.2f} us   epd_gui / floor  {kit_ns / floor_ns:6.2f}")
    if pil:
        pil_ns = statistics.median(pil)
        print(f"  Pillow {Image.__version__:<13} {pil_ns / 1e3:9.2f} us   Pillow / epd_gui {pil_ns / kit_ns:6.1f}")


if __name__ == "__main__":
    main()

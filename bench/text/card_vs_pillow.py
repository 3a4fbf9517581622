#!/usr/bin/env python3
"""The text card drawn by epd_text, by its blit floor and by Pillow, side by side.

Runs epd_text_bench (the warm card and its floor, interleaved in its own process) and the same
ten lines drawn with Pillow's ImageDraw.text in this process, in turns, round after round, and
prints the medians and their ratios. Pillow draws into a 200 x 200 one-bit image with
fontmode "1" (FreeType's one-bit rendering, as the kit's), the same font file at the same
size, its basic layout (FreeType's kerning, as the kit's), each line from the same pen
position and baseline. It also counts the pixels in which the two cards differ.

  usage: /usr/bin/python3 bench/text/card_vs_pillow.py [path/to/epd_text_bench] [--rounds N]
"""
import argparse
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
from frame_vs_pillow import time_batch  # noqa: E402

SIDE = 200


def card_setup():
    """The card's lines, size and box corner from bench/text/card_text.h."""
    header = (ROOT / "bench/text/card_text.h").read_text()
    text = "".join(re.findall(r'^\s+"(.*?)"', header, re.M)).encode().decode("unicode_escape")
    text = text.encode("latin-1").decode("utf-8")
    number = lambda name: int(re.search(rf"{name} = (\d+);", header).group(1))  # noqa: E731
    return text.split("\n"), number("kCardSize"), number("kCardX"), number("kCardY")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bench", nargs="?", default=str(ROOT / "build/bin/epd_text_bench"))
    parser.add_argument("--rounds", type=int, default=11)
    args = parser.parse_args()
    if not pathlib.Path(args.bench).is_file():
        sys.exit(f"{args.bench} not found: build it with cmake --build build --target epd_text_bench")
    try:
        from PIL import Image, ImageDraw, ImageFont
    except ImportError:
        sys.exit(f"Pillow is not installed for {sys.executable} (Debian: apt-get install "
                 "python3-pil, then run this script with /usr/bin/python3)")

    lines, size, x, y = card_setup()
    path = subprocess.run(["fc-match", "-f", "%{file}", "DejaVu Sans"], capture_output=True,
                          text=True, check=True).stdout
    font = ImageFont.truetype(path, size, layout_engine=ImageFont.Layout.BASIC)

    with tempfile.TemporaryDirectory() as folder:
        dump = pathlib.Path(folder) / "card.bw"
        first = subprocess.run([args.bench, "--raw", "--rounds", "1", "--dump", str(dump)],
                               capture_output=True, text=True, check=True).stdout.split()
        kit_plane = dump.read_bytes()
    ascent, line_height = int(first[3]), int(first[4])

    def pillow_card():
        image = Image.new("1", (SIDE, SIDE), 1)
        draw = ImageDraw.Draw(image)
        draw.fontmode = "1"
        for i, line in enumerate(lines):
            draw.text((x, y + ascent + i * line_height), line, font=font, fill=0, anchor="ls")
        return image

    # The kit's plane is stored at rotation 270: logical (x, y) at stored (y, 199 - x).
    pillow_plane = pillow_card().transpose(Image.Transpose.ROTATE_90).tobytes()
    differ = sum(bin(a ^ b).count("1") for a, b in zip(kit_plane, pillow_plane))

    kit, floor, pil, allocations = [], [], [], 0
    for _ in range(max(1, args.rounds)):
        out = subprocess.run([args.bench, "--raw", "--rounds", "5"], capture_output=True,
                             text=True, check=True).stdout.split()
        kit.append(float(out[0]))
        floor.append(float(out[1]))
        allocations = max(allocations, int(out[2]))
        pil.append(time_batch(pillow_card))

    kit_ns, floor_ns, pil_ns = statistics.median(kit), statistics.median(floor), statistics.median(pil)
    print(f"text card: {len(lines)} lines, DejaVu Sans {size} px, median of {len(kit)} "
          "interleaved rounds")
    print(f"  epd_text, warm cache {kit_ns / 1e3:9.2f} us   {allocations} heap allocations per card")
    print(f"  blit floor           {floor_ns / 1e3:9.2f} us   epd_text / floor   {kit_ns / floor_ns:5.2f}")
    print(f"  Pillow {Image.__version__:<13} {pil_ns / 1e3:9.2f} us   epd_text / Pillow  {kit_ns / pil_ns:5.3f}")
    print(f"  pixels that differ between the two cards: {differ} of {SIDE * SIDE}")


if __name__ == "__main__":
    main()

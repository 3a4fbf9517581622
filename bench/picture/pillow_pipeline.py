"""The picture tool's convert, done with Pillow, for the side-by-side comparison.

   python3 pillow_pipeline.py PICTURE.png --dither|--threshold N BW.raw RED.raw

The same steps: decode, composite over white, fit 200 x 200 with the aspect kept (area
average when shrinking, bilinear when enlarging), centre on white, reduce to white, black and
red (nearest ink, or Floyd-Steinberg), lay out the two planes for EPD_HW_Init and write them.
Prints the time the pipeline took inside Python, so that the interpreter's start can be told
apart from the work.
"""
import sys
import time

from PIL import Image

PANEL = 200
INKS = [255, 255, 255, 0, 0, 0, 255, 0, 0]  # white, black, red
RED_LUMA = 76  # what red turns into as 'L'


def fitted(picture):
    if picture.mode in ("RGBA", "LA", "PA") or "transparency" in picture.info:
        picture = picture.convert("RGBA")
        white = Image.new("RGBA", picture.size, (255, 255, 255, 255))
        picture = Image.alpha_composite(white, picture)
    picture = picture.convert("RGB")
    width, height = picture.size
    scale = min(PANEL / width, PANEL / height)
    box_w = min(max(round(width * scale), 1), PANEL)
    box_h = min(max(round(height * scale), 1), PANEL)
    shrinking = box_w < width or box_h < height
    picture = picture.resize((box_w, box_h), Image.BOX if shrinking else Image.BILINEAR)
    canvas = Image.new("RGB", (PANEL, PANEL), "white")
    canvas.paste(picture, ((PANEL - box_w) // 2, (PANEL - box_h) // 2))
    return canvas


def planes(canvas, dither, threshold):
    palette = Image.new("P", (1, 1))
    palette.putpalette(INKS + [0] * (768 - len(INKS)))
    mode = Image.Dither.FLOYDSTEINBERG if dither else Image.Dither.NONE
    inks = canvas.quantize(palette=palette, dither=mode).convert("L")
    red = inks.point(lambda v: 0 if v == RED_LUMA else 255)
    if dither:
        bw = inks.point(lambda v: 0 if v == 0 else 255)
    else:
        light = canvas.convert("L").point(lambda v: 255 if v >= threshold else 0)
        bw = Image.composite(Image.new("L", canvas.size, 255), light, red.point(lambda v: 255 - v))
    # Stored row k is picture column k, its top pixel in bit 7 of the row's first byte.
    return [p.transpose(Image.Transpose.TRANSPOSE).convert("1").tobytes() for p in (bw, red)]


def main(argv):
    path, method = argv[1], argv[2]
    dither = method == "--dither"
    threshold = 128 if dither else int(argv[3])
    outputs = argv[3:] if dither else argv[4:]
    start = time.perf_counter()
    with Image.open(path) as picture:
        canvas = fitted(picture)
    for data, output in zip(planes(canvas, dither, threshold), outputs):
        with open(output, "wb") as out:
            out.write(data)
    print(f"pipeline_ms={(time.perf_counter() - start) * 1000:.1f}")


if __name__ == "__main__":
    main(sys.argv)

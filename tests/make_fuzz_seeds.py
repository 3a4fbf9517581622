#!/usr/bin/env python3
"""Makes the seed inputs of the fuzzers, committed in the tree:

  tests/sim/corpus/fuzz_panel/               panel cycles in the fuzzer's (op, value) pairs
  tests/picture/fuzz/corpus/fuzz_picture_png/  small PNGs of every colour type, bit depth and
                                             filter, interlaced or not, wide, tall, panel-sized
  tests/picture/fuzz/corpus/fuzz_plane_file/   a raw plane and C++ sources with plane arrays
  tests/picture/fuzz/corpus/fuzz_picture_jpeg/ small JPEGs of each kind, less their first three
                                             bytes (the fuzzer puts them back)
  tests/text/corpus/fuzz_text/               texts in many scripts, ill-formed UTF-8, breaks
  tests/bridge/fuzz/corpus/fuzz_bridge_payload/  a bridge's payloads: PNGs, plane envelopes,
                                             JSON texts with every option
  tests/web/fuzz/corpus/fuzz_web_request/    the web page's forms, a cookie, a host, names

A fuzzer starts from these instead of from nothing, so its first seconds already reach deep
into the code. Only the standard library is needed, and Pillow (python3-pil) for the JPEG
seeds, which are left as they are without it:  /usr/bin/python3 tests/make_fuzz_seeds.py
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    path = os.path.join(HERE, folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


# --- the panel model -------------------------------------------------------------------------
# The panel fuzzer reads byte pairs: op & 3 is 0 a command byte, 1 a data byte, 2 the reset
# line (value & 1: held low), 3 a wait of value x 100 us.

def command(code, *data):
    return bytes([0, code]) + b"".join(bytes([1, d]) for d in data)


def reset():
    return bytes([2, 1, 3, 100, 2, 0, 3, 20])


def wait(units=255):
    return bytes([3, units])


def init(scan=0x00, entry=0x01):
    return (reset() + command(0x12) + wait(30) + command(0x01, 0xC7, 0x00, scan) +
            command(0x11, entry) + command(0x44, 0x00, 0x18) +
            command(0x45, 0xC7, 0x00, 0x00, 0x00) + command(0x3C, 0x05) + command(0x18, 0x80) +
            command(0x4E, 0x00) + command(0x4F, 0xC7, 0x00) + wait(10))


def refresh():
    return command(0x22, 0xF7) + command(0x20) + wait() + wait()


def panel_seeds():
    folder = "sim/corpus/fuzz_panel"
    ram = [(i * 37) & 0xFF for i in range(60)]
    write(folder, "cycle", init() + command(0x24, *ram) + command(0x26, *ram[::-1]) +
          refresh() + command(0x10, 0x01))
    # Y first with both axes counting up across a small window, an update that shows nothing,
    # the deep sleep that loses the RAM, and a reset to wake up again.
    write(folder, "windows", init(scan=0x01, entry=0x07) + command(0x44, 0x02, 0x04) +
          command(0x45, 0x10, 0x00, 0x13, 0x00) + command(0x4E, 0x02) + command(0x4F, 0x10, 0x00) +
          command(0x24, *range(20)) + command(0x22, 0x03) + command(0x20) + wait() +
          command(0x10, 0x03) + command(0x24, 0x00) + reset() + refresh())


# --- PNG files -------------------------------------------------------------------------------

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def pack_row(samples, depth):
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def filter_row(kind, row, prior, bpp):
    out = bytearray([kind])
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prior[i] if prior else 0
        c = prior[i - bpp] if prior and i >= bpp else 0
        predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out.append((x - predictor) & 0xFF)
    return bytes(out)


def scanlines(pixels, width, height, depth, channels):
    """pixels[y][x] is a tuple of samples; rows cycle through the five filter types."""
    bpp = max(1, channels * depth // 8)
    data, prior = bytearray(), None
    for y in range(height):
        row = pack_row([s for x in range(width) for s in pixels[y][x]], depth)
        data += filter_row(y % 5, row, prior, bpp)
        prior = row
    return bytes(data)


def png(width, height, depth, colour, pixel, interlace=False, extra=b""):
    channels = CHANNELS[colour]
    grid = [[pixel(x, y) for x in range(width)] for y in range(height)]
    if interlace:
        raw = b""
        for x0, y0, dx, dy in ADAM7:
            sub = [row[x0::dx] for row in grid[y0::dy]]
            if sub and sub[0]:
                raw += scanlines(sub, len(sub[0]), len(sub), depth, channels)
    else:
        raw = scanlines(grid, width, height, depth, channels)
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlace else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def picture_seeds():
    folder = "picture/fuzz/corpus/fuzz_picture_png"
    top = lambda depth: (1 << depth) - 1
    grey = lambda depth: lambda x, y: (((x * 3 + y * 5) % (top(depth) + 1)),)
    write(folder, "grey1.png", png(13, 7, 1, 0, grey(1)))
    write(folder, "grey2-interlaced.png", png(9, 9, 2, 0, grey(2), interlace=True))
    write(folder, "grey4.png", png(5, 3, 4, 0, grey(4)))
    write(folder, "grey8-transparent.png",
          png(6, 4, 8, 0, grey(8), extra=chunk(b"tRNS", struct.pack(">H", 5))))
    write(folder, "grey16.png", png(4, 4, 16, 0, lambda x, y: ((x * 0x4321 + y * 0x1234) & 0xFFFF,)))
    # Exactly the panel's size: copied as it is. Red, black and grey blocks.
    blocks = [(255, 0, 0), (0, 0, 0), (128, 128, 128), (255, 255, 255), (200, 40, 40)]
    write(folder, "rgb8-panel.png",
          png(200, 200, 8, 2, lambda x, y: blocks[(x // 40 + y // 40) % len(blocks)],
              extra=chunk(b"tEXt", b"Comment\0fuzz seed")))
    write(folder, "rgb16-transparent-interlaced.png",
          png(7, 5, 16, 2, lambda x, y: (x * 9000, y * 12000, 0xFFFF - x * y * 1000),
              interlace=True, extra=chunk(b"tRNS", struct.pack(">HHH", 0, 0, 0xFFFF))))
    write(folder, "rgb8-one-pixel.png", png(1, 1, 8, 2, lambda x, y: (255, 0, 0)))
    palette = bytes([255, 255, 255, 0, 0, 0, 255, 0, 0, 90, 160, 220])
    plte = chunk(b"PLTE", palette)
    write(folder, "palette1-transparent.png",
          png(8, 2, 1, 3, lambda x, y: ((x + y) % 2,), extra=plte + chunk(b"tRNS", b"\x00")))
    write(folder, "palette4-wide.png", png(300, 40, 4, 3, lambda x, y: ((x // 7 + y) % 4,),
                                           extra=plte))
    write(folder, "palette8-interlaced.png",
          png(10, 6, 8, 3, lambda x, y: ((x * y) % 4,), interlace=True,
              extra=plte + chunk(b"tRNS", b"\xff\x80\x00")))
    write(folder, "grey-alpha8-tall.png", png(3, 300, 8, 4, lambda x, y: (y % 256, (x * 120) % 256)))
    write(folder, "grey-alpha16.png", png(2, 3, 16, 4, lambda x, y: (x * 40000, y * 30000)))
    write(folder, "rgba8-interlaced.png",
          png(50, 30, 8, 6, lambda x, y: (x * 5, y * 8, 128, (x + y) * 3 % 256), interlace=True))
    write(folder, "rgba16.png",
          png(3, 3, 16, 6, lambda x, y: (0xFFFF, x * 20000, y * 20000, 0x8000 + x * 1000)))


# --- plane files -----------------------------------------------------------------------------

def cpp_array(name, plane, comment):
    lines = ["// " + line for line in comment]
    lines.append("const uint8_t %s[5000] = {" % name)
    for start in range(0, len(plane), 16):
        lines.append("    " + " ".join("0x%02X," % b for b in plane[start:start + 16]))
    lines.append("};")
    return "\n".join(lines) + "\n"


def plane_seeds():
    folder = "picture/fuzz/corpus/fuzz_plane_file"
    bw = bytes((i * 7) & 0xFF for i in range(5000))
    write(folder, "raw.bin", bw)
    write(folder, "tool-output.inc", cpp_array("picture_bw", bw, ["made by epd_picture", ""]).encode())
    # Another writer's style: block comments with braces in them, two arrays of decimal and
    # lower-case hex literals, no comma after the last one.
    first = ",".join(str(i % 10) for i in range(5000))
    second = ", ".join("0x%x" % (i % 16) if i % 2 else str(i % 3) for i in range(5000))
    write(folder, "two-arrays.h",
          ("/* logo { 1, 2 } */\nstatic const unsigned char logo [ 5000 ] =\n{ %s };\n"
           "/* red */ const uint8_t logo_red[5000] = {%s};\n" % (first, second)).encode())


# --- the text layer ------------------------------------------------------------------------
# Eight bytes of settings (rotation, mirror and spacing, size, alignment and colours, box x, y,
# width, height), then the text.

def text_seeds():
    folder = "text/corpus/fuzz_text"
    texts = {
        "mixed": ("Grüße ΔΩ Ж €5 温度 ☀\nAVATAR Tokyo, 21 °C; Ящик «Жёлтый» — Ωμέγα").encode(),
        "ill-formed": b"a\xff\xc0\xafb\xe2\x82 \xed\xa0\x80\xf4\x90\x80\x80 end\xf0\x9f\x98",
        "breaks": b"one two  three\r\nfour\rfive\n\n\tsix supercalifragilisticexpialidocious",
        "controls": bytes(range(0, 0x20)) + "\u00a0\u0085\u200b x".encode(),
        "right-to-left": ("مرحبا بالعالم 42 (٣٤) · מחיר 120 שקל ב-Tokyo\n"
                          "a \u202bעברית \u202aLatin\u202c 5\u202c b \u2067ابن\u2069 c\u200f.").encode(),
        "shaping": ("नमस्ते क्षत्रिय र्\u200dय कि ि् सวัสดี น้ำใจ "
                    "office ﬁ e\u0301\u0323 ﻻ لا \u200d\u200c").encode(),
    }
    settings = {
        "mixed": bytes([3, 0x20, 15, 1, 2, 2, 204, 204]),
        "ill-formed": bytes([0, 1, 23, 14, 0, 0, 150, 90]),
        "breaks": bytes([1, 0x42, 11, 2, 250, 5, 120, 208]),
        "controls": bytes([0xF2, 3, 31, 5, 10, 10, 100, 60]),
        "right-to-left": bytes([2, 0x31, 17, 2, 4, 4, 120, 204]),
        "shaping": bytes([0, 0x10, 21, 1, 0, 3, 90, 204]),
    }
    for name, text in texts.items():
        write(folder, name, settings[name] + text)


# --- JPEG ------------------------------------------------------------------------------------

def exif(orientation):
    # Little-endian TIFF: one directory with one entry, the orientation (a SHORT).
    return (b"Exif\0\0II*\0" + struct.pack("<IH", 8, 1) +
            struct.pack("<HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack("<I", 0))


def jpeg_seeds():
    try:
        from PIL import Image
    except ImportError:
        print("Pillow is missing: the JPEG seeds are left as they are")
        return
    import io
    folder = "picture/fuzz/corpus/fuzz_picture_jpeg"
    colour = Image.new("RGB", (24, 17))
    colour.putdata([(x * 10, y * 15, (x * y) % 256) for y in range(17) for x in range(24)])
    kinds = {
        "baseline": (colour, {"quality": 75}),
        "progressive": (colour, {"quality": 60, "progressive": True}),
        "grey": (colour.convert("L"), {"quality": 80}),
        "cmyk": (colour.convert("CMYK"), {"quality": 70}),
        "444": (colour, {"quality": 90, "subsampling": 0}),
        "turned": (colour, {"quality": 50, "exif": exif(6)}),
        "wide": (colour.resize((61, 7)), {"quality": 40}),
    }
    for name, (picture, options) in kinds.items():
        out = io.BytesIO()
        picture.save(out, "JPEG", **options)
        write(folder, name, out.getvalue()[3:])


# --- the bridges' payloads ------------------------------------------------------------------

def payload_seeds():
    folder = "bridge/fuzz/corpus/fuzz_bridge_payload"
    white = bytes([0xFF]) * 5000
    pattern = bytes((i * 37) & 0xFF for i in range(5000))
    write(folder, "planes-bwr", b"EPDKIT-PLANES 1 200 200 bwr\n" + pattern + white)
    write(folder, "planes-bw", b"EPDKIT-PLANES 1 200 200 bw\n" + pattern)
    write(folder, "png-panel", png(200, 200, 8, 2, lambda x, y: (255, 0, 0) if x < y else (0, 0, 0)))
    write(folder, "png-small", png(16, 9, 8, 6, lambda x, y: (x * 16, y * 28, 99, 128)))
    texts = {
        "text-plain": b'{"text": "Hello, world"}',
        "text-options": ('{"text": "Gr\u00fc\u00dfe\\n21 \u00b0C", "font": ["DejaVu Sans:bold",'
                         ' "DejaVu Sans"], "size": 40, "shrink": true, "align": "centre",'
                         ' "colour": "red", "margin": 0, "rotate": 270}').encode(),
        "text-nested": b'{"text": "x", "font": [["a"]], "size": 1e3}',
        "text-escapes": b'{"text": "\\ud83d\\ude00 \\u0000 \\"", "color": "black"}',
    }
    for name, text in texts.items():
        write(folder, name, text)


# --- the web page's requests ----------------------------------------------------------------

def web_seeds():
    folder = "web/fuzz/corpus/fuzz_web_request"
    seeds = {
        "picture": "fit=fill&rotate=90&method=threshold&threshold=100&red=0",
        "text": ("text=Gr%C3%BC%C3%9Fe+an+alle%0Aline&font=A-B%3Ac&size=40&shrink=1"
                 "&align=centre&colour=red&margin=0&rotate=270"),
        "cookie": "theme=dark; epdkit_session=" + "0123456789abcdef" * 4,
        "host": "localhost:8080",
        "history": "20250102T030405Z-0123456789abcdef.png",
        "font": "Noto Sans-12:bold,Mono",
    }
    for name, text in seeds.items():
        write(folder, name, text.encode())


if __name__ == "__main__":
    panel_seeds()
    picture_seeds()
    plane_seeds()
    text_seeds()
    jpeg_seeds()
    payload_seeds()
    web_seeds()

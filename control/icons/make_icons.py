#!/usr/bin/env python3
"""Draws the control program's four icons (32x32 PNG) with the standard library only.

128 application: blue disc with a white ring; 130 stopped: red disc with a white square;
131 not available: grey disc with a white bar; 132 running: green disc with a white triangle.
Run it in this directory to write 128.png, 130.png, 131.png and 132.png.
"""
import struct
import zlib

SIZE, SAMPLES = 32, 4


def disc(x, y):
    return (x - 16) ** 2 + (y - 16) ** 2 <= 15 ** 2


def ring(x, y):
    d = (x - 16) ** 2 + (y - 16) ** 2
    return 6 ** 2 <= d <= 9 ** 2


def square(x, y):
    return 10 <= x <= 22 and 10 <= y <= 22


def bar(x, y):
    return 8 <= x <= 24 and 14 <= y <= 18


def triangle(x, y):
    return 11 <= x <= 24 and abs(y - 16) <= (24 - x) * 0.6


ICONS = {
    128: ((40, 100, 200), ring),
    130: ((200, 40, 40), square),
    131: ((130, 130, 130), bar),
    132: ((30, 150, 60), triangle),
}


def pixel(colour, mark, px, py):
    inside = marked = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            if disc(x, y):
                inside += 1
                marked += mark(x, y)
    total = SAMPLES * SAMPLES
    if inside == 0:
        return (0, 0, 0, 0)
    share = marked / inside
    rgb = tuple(round(c * (1 - share) + 255 * share) for c in colour)
    return rgb + (round(255 * inside / total),)


def png(rows):
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


for number, (colour, mark) in ICONS.items():
    rows = [[pixel(colour, mark, x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(f"{number}.png", "wb") as out:
        out.write(png(rows))

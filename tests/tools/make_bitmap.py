#!/usr/bin/env python3
"""Writes a 24-bit bottom-up BMP: `shot` (flat windows and rows of small
glyphs, as in a screenshot), `photo` (smooth shading with sensor noise) or
`columns` (a random colour per column, brighter row by row: only the pixel
straight above predicts it).
   make_bitmap.py shot|photo|columns WIDTH HEIGHT OUT"""
import math
import random
import struct
import sys

kind, width, height, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rng = random.Random(1234)
pixels = [[(0, 0, 0)] * width for _ in range(height)]

if kind == "shot":
    glyphs = [[[rng.random() < 0.35 for _ in range(6)] for _ in range(9)] for _ in range(60)]
    for y in range(height):
        for x in range(width):
            if y < 24:
                pixels[y][x] = (40, 90, 200)
            elif 40 <= x < width - 40 and 50 <= y < height - 30:
                pixels[y][x] = (255, 255, 255)
            else:
                pixels[y][x] = (236, 236, 236)
    for line_top in range(60, height - 50, 14):
        x = 50
        words = rng.randint(4, 14)
        for _ in range(words):
            for _ in range(rng.randint(2, 9)):
                g = glyphs[rng.randrange(len(glyphs))]
                if x + 7 >= width - 45:
                    break
                for gy in range(9):
                    for gx in range(6):
                        if g[gy][gx]:
                            pixels[line_top + gy][x + gx] = (20, 20, 20)
                x += 7
            x += 7
    for bx in range(width - 300, width - 60, 120):
        for y in range(height - 70, height - 45):
            for x in range(max(bx, 0), max(bx + 100, 0)):
                pixels[y][x] = (210, 210, 215)
elif kind == "columns":
    colours = [tuple(rng.randrange(200) for _ in range(3)) for _ in range(width)]
    for y in range(height):
        shade = (y * 7) % 50
        pixels[y] = [tuple(c + shade for c in colour) for colour in colours]
else:
    for y in range(height):
        for x in range(width):
            base = 128 + 60 * math.sin(x / 37.0) * math.cos(y / 23.0) + 40 * math.sin((x + y) / 71.0)
            pixels[y][x] = tuple(
                max(0, min(255, int(base * f + rng.randint(-3, 3)))) for f in (0.7, 0.9, 1.1))

stride = (3 * width + 3) & ~3
body = bytearray()
for y in range(height - 1, -1, -1):
    for (r, g, b) in pixels[y]:
        body += bytes((b, g, r))
    body += bytes(stride - 3 * width)
header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
with open(out, "wb") as f:
    f.write(header + info + body)

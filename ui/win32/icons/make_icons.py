#!/usr/bin/env python3
"""Draws the installer's four icons (32x32 and 16x16, 32-bit with alpha).

101 the program (a box with an arrow), 102 a key (passwords), 103 a page
with a swap arrow (replace question), 104 a seal (signature). Run it to
regenerate the .ico files next to it.
"""
import math
import os
import struct


def canvas(n):
    return [[(0, 0, 0, 0) for _ in range(n)] for _ in range(n)]


def fill(img, test, color):
    n = len(img)
    for y in range(n):
        for x in range(n):
            u, v = (x + 0.5) / n, (y + 0.5) / n
            if test(u, v):
                img[y][x] = color


def box_icon(n):
    img = canvas(n)
    fill(img, lambda u, v: 0.12 < u < 0.88 and 0.40 < v < 0.90, (40, 110, 200, 255))
    fill(img, lambda u, v: 0.16 < u < 0.84 and 0.44 < v < 0.86, (90, 160, 235, 255))
    fill(img, lambda u, v: 0.42 < u < 0.58 and 0.08 < v < 0.45, (230, 120, 20, 255))
    fill(img, lambda u, v: v > 0.35 and v < 0.62 and abs(u - 0.5) < (0.62 - v) * 0.9,
         (230, 120, 20, 255))
    return img


def key_icon(n):
    img = canvas(n)
    fill(img, lambda u, v: (u - 0.32) ** 2 + (v - 0.5) ** 2 < 0.05, (200, 160, 30, 255))
    fill(img, lambda u, v: (u - 0.32) ** 2 + (v - 0.5) ** 2 < 0.012, (0, 0, 0, 0))
    fill(img, lambda u, v: 0.50 < u < 0.92 and 0.45 < v < 0.56, (200, 160, 30, 255))
    fill(img, lambda u, v: 0.78 < u < 0.86 and 0.55 < v < 0.70, (200, 160, 30, 255))
    fill(img, lambda u, v: 0.64 < u < 0.72 and 0.55 < v < 0.66, (200, 160, 30, 255))
    return img


def replace_icon(n):
    img = canvas(n)
    fill(img, lambda u, v: 0.18 < u < 0.70 and 0.08 < v < 0.80, (120, 120, 120, 255))
    fill(img, lambda u, v: 0.21 < u < 0.67 and 0.11 < v < 0.77, (250, 250, 250, 255))
    for k in range(4):
        fill(img, lambda u, v, k=k: 0.27 < u < 0.60 and abs(v - (0.22 + 0.12 * k)) < 0.02,
             (150, 150, 150, 255))
    fill(img, lambda u, v: abs(math.hypot(u - 0.68, v - 0.70) - 0.22) < 0.05 and u > 0.5,
         (30, 150, 60, 255))
    fill(img, lambda u, v: 0.40 < u < 0.58 and 0.82 < v < 0.96 and abs(v - 0.89) < (u - 0.40),
         (30, 150, 60, 255))
    return img


def seal_icon(n):
    img = canvas(n)

    def star(u, v):
        a = math.atan2(v - 0.45, u - 0.5)
        r = math.hypot(u - 0.5, v - 0.45)
        return r < 0.30 + 0.05 * math.cos(12 * a)

    fill(img, lambda u, v: 0.30 < u < 0.45 and 0.55 < v < 0.97, (180, 30, 30, 255))
    fill(img, lambda u, v: 0.55 < u < 0.70 and 0.55 < v < 0.97, (180, 30, 30, 255))
    fill(img, star, (200, 40, 40, 255))
    fill(img, lambda u, v: math.hypot(u - 0.5, v - 0.45) < 0.18, (240, 200, 60, 255))
    return img


def bmp_entry(img):
    n = len(img)
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(img):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_row = ((n + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(img):
        bits = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def write_ico(path, draw):
    images = [bmp_entry(draw(32)), bmp_entry(draw(16))]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


here = os.path.dirname(os.path.abspath(__file__))
for name, draw in (('program.ico', box_icon), ('password.ico', key_icon),
                   ('replace.ico', replace_icon), ('signature.ico', seal_icon)):
    write_ico(os.path.join(here, name), draw)

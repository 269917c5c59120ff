#!/usr/bin/env python3
"""Draws assets/banner.png, the 1166 x 46 banner across the top of the main window.

A C64 screen look: the blue screen with light blue raster lines, "PELKORA" in a blocky 8 x 8 font of our own
with a raster-bar colour split, a subtitle, and slanted bars in the sixteen C64 colours.
Run from the repository root: python3 scripts/make_banner.py
"""
import struct
import zlib

WIDTH, HEIGHT = 1166, 46

PALETTE = [
    (0, 0, 0), (255, 255, 255), (104, 55, 43), (112, 164, 178), (111, 61, 134), (88, 141, 67), (53, 40, 121),
    (184, 199, 111), (111, 79, 37), (67, 57, 0), (154, 103, 89), (68, 68, 68), (108, 108, 108), (154, 210, 132),
    (108, 94, 181), (149, 149, 149),
]
BLUE, LIGHT_BLUE = PALETTE[6], PALETTE[14]

# 8 x 8 glyphs, '#' set. Thick two-pixel strokes, as on the C64 screen.
GLYPHS = {
    'A': ["..####..", ".##..##.", ".##..##.", ".######.", ".##..##.", ".##..##.", ".##..##.", "........"],
    'C': ["..####..", ".##..##.", ".##.....", ".##.....", ".##.....", ".##..##.", "..####..", "........"],
    'E': [".######.", ".##.....", ".##.....", ".#####..", ".##.....", ".##.....", ".######.", "........"],
    'F': [".######.", ".##.....", ".##.....", ".#####..", ".##.....", ".##.....", ".##.....", "........"],
    'H': [".##..##.", ".##..##.", ".##..##.", ".######.", ".##..##.", ".##..##.", ".##..##.", "........"],
    'I': ["..####..", "...##...", "...##...", "...##...", "...##...", "...##...", "..####..", "........"],
    'K': [".##..##.", ".##.##..", ".####...", ".###....", ".####...", ".##.##..", ".##..##.", "........"],
    'L': [".##.....", ".##.....", ".##.....", ".##.....", ".##.....", ".##.....", ".######.", "........"],
    'M': [".##...##", ".###.###", ".#######", ".##.#.##", ".##...##", ".##...##", ".##...##", "........"],
    'N': [".##..##.", ".###.##.", ".######.", ".######.", ".##.###.", ".##..##.", ".##..##.", "........"],
    'O': ["..####..", ".##..##.", ".##..##.", ".##..##.", ".##..##.", ".##..##.", "..####..", "........"],
    'P': [".#####..", ".##..##.", ".##..##.", ".#####..", ".##.....", ".##.....", ".##.....", "........"],
    'R': [".#####..", ".##..##.", ".##..##.", ".#####..", ".####...", ".##.##..", ".##..##.", "........"],
    'S': ["..####..", ".##..##.", ".##.....", "..####..", ".....##.", ".##..##.", "..####..", "........"],
    'T': [".######.", "...##...", "...##...", "...##...", "...##...", "...##...", "...##...", "........"],
    'U': [".##..##.", ".##..##.", ".##..##.", ".##..##.", ".##..##.", ".##..##.", "..####..", "........"],
    'V': [".##..##.", ".##..##.", ".##..##.", ".##..##.", ".##..##.", "..####..", "...##...", "........"],
    'Q': ["..####..", ".##..##.", ".##..##.", ".##..##.", ".##..##.", "..####..", "....###.", "........"],
    '6': ["..####..", ".##..##.", ".##.....", ".#####..", ".##..##.", ".##..##.", "..####..", "........"],
    '4': [".....##.", "....###.", "...####.", ".##..##.", ".#######", ".....##.", ".....##.", "........"],
    '-': ["........", "........", "........", ".######.", "........", "........", "........", "........"],
    ' ': ["........"] * 8,
}

pixels = [[BLUE] * WIDTH for _ in range(HEIGHT)]


def put(x, y, colour):
    if 0 <= x < WIDTH and 0 <= y < HEIGHT:
        pixels[y][x] = colour


def text(string, x0, y0, scale, colour_of_row, shadow=None):
    for i, ch in enumerate(string):
        glyph = GLYPHS[ch]
        for gy in range(8):
            for gx in range(8):
                if glyph[gy][gx] != '#':
                    continue
                for sy in range(scale):
                    for sx in range(scale):
                        x, y = x0 + (i * 8 + gx) * scale + sx, y0 + gy * scale + sy
                        if shadow:
                            put(x + scale // 2, y + scale // 2, shadow)
                        put(x, y, colour_of_row(gy * scale + sy))
    return x0 + len(string) * 8 * scale


# Raster lines along the top and bottom edges.
for y in (0, 1, HEIGHT - 2, HEIGHT - 1):
    for x in range(WIDTH):
        pixels[y][x] = LIGHT_BLUE

# Title: a colour split running down the letters like a raster bar, over a black drop shadow; the shadow is
# drawn first for every letter so it never covers a neighbour.
split = [PALETTE[i] for i in (7, 7, 7, 7, 8, 8, 10, 10, 2, 2)]
bar = [split[min(len(split) - 1, r * len(split) // 32)] for r in range(32)]
text("PELKORA", 14, 7, 4, lambda r: PALETTE[0])
end = text("PELKORA", 12, 5, 4, lambda r: bar[r])

# Subtitle in light blue, as the C64's own start-up text.
text("CHARACTER SET ANIMATION FOR THE C64", end + 28, 15, 2, lambda r: LIGHT_BLUE, shadow=PALETTE[0])

# Slanted bars in all sixteen colours, fading in from the right edge.
order = [0, 11, 12, 15, 1, 7, 13, 3, 14, 4, 10, 2, 8, 9, 5, 6]
bar_width = 9
start = WIDTH - 16 * bar_width - HEIGHT
for y in range(2, HEIGHT - 2):
    for x in range(start, WIDTH):
        k = (x - start + y) // bar_width
        if 0 <= k < 16:
            pixels[y][x] = PALETTE[order[k]]


def png(rows):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


with open("assets/banner.png", "wb") as f:
    f.write(png(pixels))

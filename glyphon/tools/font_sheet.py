#!/usr/bin/python3
"""Writes a PNG of every drawable glyph (32..250) of glyphon/font_bitmap.cpp.

16 glyphs per row, 14 rows, each glyph scaled 3x on a grey grid so that cell
edges show.  Usage: font_sheet.py [font_bitmap.cpp] [out.png]
"""
import os
import re
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
COLS, ROWS, FIRST, LAST = 16, 14, 32, 250
SCALE, GAP = 3, 2


def read_table(path):
    rows = re.findall(r"^\s*((?:0x[0-9A-Fa-f]{2},\s*){16})\s*//", open(path).read(), re.M)
    table = [bytes(int(b, 16) for b in re.findall(r"0x([0-9A-Fa-f]{2})", r)) for r in rows]
    if len(table) != 256:
        raise SystemExit(f"{path}: expected 256 glyph rows, found {len(table)}")
    return table


def write_png(path, width, height, pixels):
    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))
    raw = b"".join(b"\x00" + bytes(pixels[y * width:(y + 1) * width]) for y in range(height))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "font_bitmap.cpp")
    out = sys.argv[2] if len(sys.argv) > 2 else "glyphon_font.png"
    table = read_table(src)
    cw, ch = 8 * SCALE + GAP, 16 * SCALE + GAP
    width, height = COLS * cw + GAP, ROWS * ch + GAP
    pixels = [128] * (width * height)
    for g in range(FIRST, LAST + 1):
        i = g - FIRST
        ox, oy = GAP + (i % COLS) * cw, GAP + (i // COLS) * ch
        for r in range(16):
            for k in range(8):
                v = 0 if table[g][r] >> (7 - k) & 1 else 255
                for dy in range(SCALE):
                    for dx in range(SCALE):
                        pixels[(oy + r * SCALE + dy) * width + ox + k * SCALE + dx] = v
    write_png(out, width, height, pixels)
    print(out)


if __name__ == "__main__":
    main()

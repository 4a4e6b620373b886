#!/usr/bin/python3
"""Generates glyphon/font_bitmap.cpp, the 256 x 16-byte glyph table.

The shapes come from the 8x16 VGA console font that Debian ships in
console-setup-linux (Uni2-VGA16.psf.gz); the house symbol at 127, which that
font lacks, is drawn here.  Glyph numbers follow the drawing code's mapping:
32..126 ASCII, 127 the house, 128..250 the printable Windows-1252 upper half
in code order (its five undefined codes left out).  Every other glyph is
blank.

Usage: make_font_table.py [font.psf.gz] > glyphon/font_bitmap.cpp
       make_font_table.py --check glyphon/font_bitmap.cpp [font.psf.gz]
(the second form exits with 1 when the file is not what the first writes)
"""
import gzip
import struct
import sys

DEFAULT_FONT = "/usr/share/consolefonts/Uni2-VGA16.psf.gz"
CP1252_UNDEFINED = (0x81, 0x8D, 0x8F, 0x90, 0x9D)


def _row(index, bits):
    rows = [0] * 16
    for i, b in enumerate(bits):
        rows[index + i] = b
    return rows


# Drawn by hand, keyed by glyph number.  The hyphen (and the soft hyphen,
# shown as one) is shorter than the en dash, which is shorter than the em
# dash; the small tilde is thinner and smaller than "~".
OWN_GLYPHS = {
    45: _row(7, [0x7C]),
    127: _row(4, [0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xC6, 0xC6, 0xFE]),
    148: _row(2, [0x32, 0x4C]),
    168: _row(7, [0x7C]),
}

LICENCE = """\
Font: "VGA" 8x16 console font, as shipped by Debian's console-setup-linux
package (/usr/share/consolefonts/Uni2-VGA16.psf.gz, built from u_vga16.bdf).
Glyphs 45, 127, 148 and 168 are our own.  Licence of the font:

Copyright (C) 2000, 2001 by Dmitry Bolkhovityanov.  All Rights Reserved.

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is fur-
nished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in
all copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FIT-
NESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT.  IN NO EVENT SHALL THE
XFREE86 PROJECT BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER
IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CON-
NECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.

Except as contained in this notice, the name of Dmitry Bolkhovityanov
shall not be used in advertising or otherwise to promote the sale, use
or other dealings in this Software without prior written authorization
from the Dmitry Bolkhovityanov."""


def load_psf(path):
    """Returns (height, glyph bitmaps, {code point: glyph index})."""
    data = gzip.open(path).read()
    glyphs, uni = [], {}
    if data[:2] == b"\x36\x04":  # PSF 1
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        pos = 4 + count * height
        if mode & 6:
            for i in range(count):
                while True:
                    (v,) = struct.unpack_from("<H", data, pos)
                    pos += 2
                    if v == 0xFFFF:
                        break
                    if v != 0xFFFE:
                        uni.setdefault(v, i)
        return height, 8, glyphs, uni
    magic, _, header, flags, count, size, height, width = struct.unpack_from("<8I", data, 0)
    if magic != 0x864AB572:
        raise SystemExit(f"{path}: not a PSF font")
    glyphs = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
    pos = header + count * size
    if flags & 1:
        for i in range(count):
            while True:
                b = data[pos]
                if b in (0xFE, 0xFF):
                    pos += 1
                    if b == 0xFF:
                        break
                    continue
                n = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
                uni.setdefault(ord(data[pos:pos + n].decode("utf-8")), i)
                pos += n
    return height, width, glyphs, uni


def code_points():
    """The character each glyph number 32..250 shows."""
    chars = {g: chr(g) for g in range(32, 127)}
    upper = [b for b in range(0x80, 0x100) if b not in CP1252_UNDEFINED]
    for g, b in enumerate(upper, start=128):
        chars[g] = bytes([b]).decode("cp1252")
    assert max(chars) == 250
    return chars


def build_table(path):
    height, width, glyphs, uni = load_psf(path)
    if (height, width) != (16, 8):
        raise SystemExit(f"{path}: need an 8x16 font, got {width}x{height}")
    table = [bytes(16)] * 256
    for g, ch in code_points().items():
        if ch == " ":
            continue  # glyph 32 stays blank whatever the font has there
        if ord(ch) not in uni:
            raise SystemExit(f"{path}: no glyph for U+{ord(ch):04X}")
        table[g] = bytes(glyphs[uni[ord(ch)]][:16])
    for g, rows in OWN_GLYPHS.items():
        table[g] = bytes(rows)
    return table


def render(path):
    table = build_table(path)
    chars = code_points()
    out = ["// Generated by glyphon/tools/make_font_table.py; do not edit by hand.", "//"]
    out += ["// " + line if line else "//" for line in LICENCE.splitlines()]
    out += ["", '#include "font_bitmap.hpp"', "", "namespace glyphon {", "",
            "const uint8_t __font_bitmap__[256 * 16] = {"]
    for g, rows in enumerate(table):
        ch = chars.get(g)
        label = f"U+{ord(ch):04X}" if ch is not None else "unused"
        if g == 127:
            label = "house"
        if g in OWN_GLYPHS:
            label += " (own)"
        out.append("    " + ", ".join(f"0x{b:02X}" for b in rows) + f",  // {g} {label}")
    out += ["};", "", "} // namespace glyphon", ""]
    return "\n".join(out)


def main():
    args = sys.argv[1:]
    if args and args[0] == "--check":
        current = open(args[1]).read()
        if current != render(args[2] if len(args) > 2 else DEFAULT_FONT):
            sys.exit(f"{args[1]} differs from what make_font_table.py generates")
        return
    sys.stdout.write(render(args[0] if args else DEFAULT_FONT))


if __name__ == "__main__":
    main()

"""A minimal PNG writer (8-bit RGB, no dependencies beyond zlib)."""

import struct
import zlib

import numpy as np


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def encode_rgb(rgb, level=6):
    """PNG bytes of an (height, width, 3) uint8 array, compressed at zlib's `level`."""
    rgb = np.ascontiguousarray(rgb, dtype=np.uint8)
    if rgb.ndim != 3 or rgb.shape[2] != 3:
        raise ValueError("encode_rgb needs an array of shape (height, width, 3)")
    height, width = rgb.shape[:2]
    rows = np.zeros((height, 1 + 3 * width), np.uint8)  # filter byte 0 (none) per row
    rows[:, 1:] = rgb.reshape(height, 3 * width)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(rows.tobytes(), level))
            + _chunk(b"IEND", b""))


def write_rgb_frame(path, frame):
    """Writes an RGB24 frame as a PNG file."""
    if frame.format.name != "RGB24":
        raise ValueError(f"write_rgb_frame needs an RGB24 frame, not {frame.format.name}")
    rgb = np.dstack([np.asarray(frame[p]) for p in range(3)])
    with open(path, "wb") as f:
        f.write(encode_rgb(rgb))

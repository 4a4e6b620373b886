"""Raw and YUV4MPEG2 frame writing."""

import numpy as np

from ._framehost import Error

GRAY, RGB, YUV = 1, 2, 3
INTEGER, FLOAT = 0, 1

# Chroma subsampling (w, h) to the Y4M name of the sampling.
_CHROMA = {(1, 1): "420", (1, 0): "422", (0, 0): "444", (2, 0): "411"}


def colorspace_tag(fmt):
    """The Y4M "C" tag for a format, or an Error when Y4M cannot carry it."""
    if fmt is None:
        raise Error("Y4M output needs a clip of constant format")
    if fmt.sample_type != INTEGER:
        raise Error(f"Y4M cannot carry {fmt.name}: only integer samples are allowed")
    bits = fmt.bits_per_sample
    if fmt.color_family == GRAY:
        return "mono" if bits == 8 else f"mono{bits}"
    if fmt.color_family != YUV:
        raise Error(f"Y4M cannot carry {fmt.name}: only YUV and GRAY formats are allowed")
    sampling = _CHROMA.get((fmt.subsampling_w, fmt.subsampling_h))
    if sampling is None:
        raise Error(f"Y4M cannot carry the subsampling of {fmt.name}")
    if bits == 8:
        return "420jpeg" if sampling == "420" else sampling
    return f"{sampling}p{bits}"


def stream_header(clip):
    fmt = clip.format
    tag = colorspace_tag(fmt)
    return (f"YUV4MPEG2 W{clip.width} H{clip.height} F{clip.fps_num}:{clip.fps_den} Ip A0:0 C{tag}\n").encode()


def frame_bytes(frame):
    """The planes of a frame, rows packed, in plane order."""
    return b"".join(np.asarray(frame[p]).tobytes() for p in range(len(frame)))


class FrameWriter:
    """Writes the frames of one clip: raw planes, or Y4M with its headers."""

    def __init__(self, clip, y4m):
        self.y4m = y4m
        if clip.format is None or clip.width == 0 or clip.height == 0:
            raise Error("output needs a clip of constant format and size")
        self._header = stream_header(clip) if y4m else b""

    def header(self):
        return self._header

    def write_frame(self, fileobj, frame):
        if self.y4m:
            fileobj.write(b"FRAME\n")
        fileobj.write(frame_bytes(frame))

"""What `framehost view` shows of a clip: frames as PNG, properties, plane
statistics and the block vectors of a vector clip."""

import struct
import time

import numpy as np

import framehost as vs
from .png import encode_rgb

STATS_LIMIT = 5000  # frames of one PlaneStats request

_HEADER_FIELDS = ("magic", "version", "blockSizeX", "blockSizeY", "pel", "levelCount", "deltaFrame", "isBackward",
                  "flags", "width", "height", "overlapX", "overlapY", "blockCountX", "blockCountY", "yRatioUV",
                  "xRatioUV", "hPadding", "vPadding")
_VECTOR_MAGIC = 0x564D


def describe_clip(index, clip):
    fmt = clip.format
    return {"index": index, "width": clip.width, "height": clip.height, "num_frames": clip.num_frames,
            "fps_num": clip.fps_num, "fps_den": clip.fps_den, "format": fmt.name if fmt else "variable format",
            "vectors": looks_like_vectors(clip)}


def looks_like_vectors(clip):
    fmt = clip.format
    if fmt is None or not _is_8bit(fmt, vs.GRAY):  # vector clips may not declare a size
        return False
    try:
        return vector_header(clip.get_frame(0)) is not None
    except vs.Error:
        return False


def _is_8bit(fmt, family):
    return fmt.color_family == family and fmt.sample_type == vs.INTEGER and fmt.bits_per_sample == 8


class ClipView:
    """One output: its frames converted to RGB24 (matrix from each frame's
    properties, a guess by size where they say nothing)."""

    def __init__(self, clip):
        self.clip = clip
        self.converters = {}
        self.stats = {}

    def check_frame(self, n):
        if not 0 <= n < self.clip.num_frames:
            raise LookupError(f"frame {n} is outside the clip (0 ... {self.clip.num_frames - 1})")

    def frame(self, n):
        """(frame, seconds it took)."""
        self.check_frame(n)
        began = time.perf_counter()
        frame = self.clip.get_frame(n)
        return frame, time.perf_counter() - began

    def png(self, n, level=0):
        """(PNG bytes deflated at zlib's `level`, seconds the frame took)."""
        frame, took = self.frame(n)
        fmt = frame.format
        if _is_8bit(fmt, vs.RGB):
            rgb = frame
        else:
            matrix = None
            if fmt.color_family == vs.YUV and frame.props.get("_Matrix", 2) in (2, None):
                matrix = "709" if frame.height > 576 else "170m"
            rgb = self._converter(matrix).get_frame(n)
        planes = np.dstack([np.asarray(rgb[p]) for p in range(3)])
        # Stored by default, not deflated: on loopback a 1080p frame is sent faster than zlib packs it.
        return encode_rgb(planes, level=level), took

    def _converter(self, matrix):
        if matrix not in self.converters:
            extra = {"matrix_in": matrix} if matrix else {}
            self.converters[matrix] = self.clip.core.resize.Bicubic(self.clip, format=vs.RGB24, **extra)
        return self.converters[matrix]

    def props(self, n):
        frame, took = self.frame(n)
        return {"frame": n, "seconds": took, "width": frame.width, "height": frame.height,
                "format": frame.format.name, "props": {k: _json_value(v) for k, v in frame.props.items()}}

    def plane_stats(self, plane, start, end):
        """Average, minimum and maximum of one plane over frames start ... end - 1, in sample values."""
        fmt = self.clip.format
        if fmt is None:
            raise ValueError("plane statistics need a clip of one format")
        if not 0 <= plane < fmt.num_planes:
            raise ValueError(f"the clip has no plane {plane}")
        if not 0 <= start < end <= self.clip.num_frames or end - start > STATS_LIMIT:
            raise ValueError(f"the range {start} ... {end - 1} is not inside the clip "
                             f"(0 ... {self.clip.num_frames - 1}) or longer than {STATS_LIMIT} frames")
        if plane not in self.stats:
            self.stats[plane] = self.clip.core.std.PlaneStats(self.clip, plane=plane)
        # The average comes normalised, min and max as samples: all three in samples.
        peak = (1 << fmt.bits_per_sample) - 1 if fmt.sample_type == vs.INTEGER else 1
        rows = []
        for frame in self.stats[plane].frames(start=start, end=end):
            p = frame.props
            rows.append([p["PlaneStatsAverage"] * peak, float(p["PlaneStatsMin"]), float(p["PlaneStatsMax"])])
        return {"plane": plane, "start": start, "rows": rows}

    def vectors(self, n):
        frame, _ = self.frame(n)
        field = vector_field(frame)
        if field is None:
            raise ValueError("the clip holds no vector frames")
        return field


def _json_value(value):
    if isinstance(value, (bool, int, float, str)) or value is None:
        return value
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    if isinstance(value, (list, tuple)):
        return [_json_value(v) for v in value]
    return repr(value)


def _frame_bytes(frame):
    return np.asarray(frame[0]).reshape(-1)


def vector_header(frame):
    """The header fields of a vector frame, or None when it is not one."""
    data = _frame_bytes(frame)
    if frame.height != 1 or data.size < 256 + 8:
        return None
    words = struct.unpack_from("<20i", data.tobytes()[:80])
    header = dict(zip(_HEADER_FIELDS, words[1:]))
    if words[0] < 80 or header["magic"] != _VECTOR_MAGIC or header["blockCountX"] <= 0 or header["blockCountY"] <= 0:
        return None
    return header


def vector_field(frame):
    """The finest level of a vector frame: grid, block step and the vectors
    in pixels (x right, y down), or None when the frame is no vector frame.
    Every word read is checked against the frame's size."""
    header = vector_header(frame)
    if header is None:
        return None
    data = _frame_bytes(frame).tobytes()
    area = (struct.unpack_from("<i", data, 0)[0] // 4) * 4
    if area + 8 > len(data):
        return None
    total, valid = struct.unpack_from("<2i", data, area)
    end = area + 4 * total
    if total < 2 or end > len(data):
        return None
    at, last = area + 8, None
    while at + 4 <= end:
        size = struct.unpack_from("<i", data, at)[0]
        if size < 1 or (size - 1) % 4 or at + 4 * size > end:
            return None
        last = (at + 4, (size - 1) // 4)
        at += 4 * size
    blocks = header["blockCountX"] * header["blockCountY"]
    if last is None or last[1] != blocks:
        return None
    records = np.frombuffer(data, dtype=np.dtype([("x", "<i4"), ("y", "<i4"), ("sad", "<f8")]),
                            count=blocks, offset=last[0])
    pel = max(header["pel"], 1)
    return {"blocks_x": header["blockCountX"], "blocks_y": header["blockCountY"],
            "block_w": header["blockSizeX"], "block_h": header["blockSizeY"],
            "step_x": header["blockSizeX"] - header["overlapX"], "step_y": header["blockSizeY"] - header["overlapY"],
            "width": header["width"], "height": header["height"], "pel": pel, "valid": bool(valid),
            "backward": bool(header["isBackward"] & 0xFF), "delta": header["deltaFrame"],
            "x": (records["x"] / pel).tolist(), "y": (records["y"] / pel).tolist()}

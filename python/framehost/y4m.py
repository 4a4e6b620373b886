"""What raw and YUV4MPEG2 output can carry, and the Y4M stream header;
the frames are written by the extension's _write_clip."""

from . import _framehost
from ._framehost import Error

GRAY, RGB, YUV = 1, 2, 3
INTEGER = 0

# The chroma subsamplings (w, h) Y4M has names for.
_SAMPLINGS = {(1, 1), (1, 0), (0, 0), (2, 0)}


def check_y4m(fmt):
    """An Error naming the format when Y4M cannot carry it."""
    if fmt is None:
        raise Error("Y4M output needs a clip of constant format")
    if fmt.sample_type != INTEGER:
        raise Error(f"Y4M cannot carry {fmt.name}: only integer samples are allowed")
    if fmt.color_family not in (GRAY, YUV):
        raise Error(f"Y4M cannot carry {fmt.name}: only YUV and GRAY formats are allowed")
    if fmt.color_family == YUV and (fmt.subsampling_w, fmt.subsampling_h) not in _SAMPLINGS:
        raise Error(f"Y4M cannot carry the subsampling of {fmt.name}")
    if fmt.color_family == YUV and fmt.subsampling_w == 2 and fmt.bits_per_sample != 8:
        raise Error(f"Y4M cannot carry {fmt.name}: 4:1:1 has no high bit depth name")


def check_output(clip, y4m):
    """Refuses, before any file is opened, a clip the output cannot carry."""
    if clip.format is None or clip.width == 0 or clip.height == 0:
        raise Error("output needs a clip of constant format and size")
    if y4m:
        check_y4m(clip.format)


def stream_header(clip, first_frame=None):
    """The Y4M stream header of a clip, stating the chroma siting, range,
    aspect and field order the properties of `first_frame` give."""
    check_output(clip, True)
    return _framehost._y4m_header(clip, first_frame)

"""The demo's processing graph: float clip in, processed float clip out.

For now a motion-guarded temporal median: each sample becomes the median of
itself and its neighbours in the previous and next frames, unless it moved
(differs strongly from either neighbour), where it is kept.  Grain that
changes from frame to frame goes; still detail stays.
"""

# Larger than the noise between frames, smaller than the change motion makes
# (samples are 0...1 for luma, -0.5...0.5 for chroma).
MOTION_THRESHOLD = 0.2

_MEDIAN = "x y min x y max z min max"
_EXPR = f"x y - abs x z - abs max {MOTION_THRESHOLD} > x {_MEDIAN} ?"


def process(clip):
    """The processed clip, of the same format, size and length."""
    if clip.num_frames < 3:
        return clip
    previous = clip[0] + clip[:-1]
    following = clip[1:] + clip[-1]
    return clip.core.std.Expr([clip, previous, following], expr=[_EXPR])
